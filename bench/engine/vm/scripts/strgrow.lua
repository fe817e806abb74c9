local kept
for r = 1, 1875 do
  local s = ""
  for i = 1, 800 do
    s = s .. i .. ";"
  end
  kept = s
end
return kept
