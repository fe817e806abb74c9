local t
for r = 1, 10 do
  t = {}
  for i = 1, 1000000 do
    t[-i] = i
  end
end
