-- an integer loop with a branch, 10^8 times
local band, bxor = bit.band, bit.bxor
local s = 0
for i = 0, 100000000 - 1 do
  if band(i, 1) == 0 then
    s = s + i
  else
    s = bxor(s, i)
  end
end
print(s)
