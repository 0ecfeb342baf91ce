-- t = t .. i, starting again from "" whenever t is longer than 100 bytes, 10^5 times
local t = ""
for i = 0, 100000 - 1 do
  t = t .. i
  if #t > 100 then t = "" end
end
print(#t)
