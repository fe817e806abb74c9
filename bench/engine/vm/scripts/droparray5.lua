local t
for r = 1, 300 do
  t = {}
  for i = 1, 100000 do
    t[i] = i
  end
end
