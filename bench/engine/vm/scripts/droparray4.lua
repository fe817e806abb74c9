local t
for r = 1, 3000 do
  t = {}
  for i = 1, 10000 do
    t[i] = i
  end
end
