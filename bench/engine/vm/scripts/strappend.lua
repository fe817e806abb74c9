local i = 0
local buf = ""
for r = 1, 8000 do
  buf = ""
  for j = 1, 100 do
    i = i + 1
    buf = buf .. "item" .. i .. ":" .. i * 3 .. ";"
  end
end
return buf
