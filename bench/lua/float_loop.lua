-- a = a * 0.999 + b, 10^8 times
local a, b = 1.0, 0.5
for i = 0, 100000000 - 1 do
  a = a * 0.999 + b
end
print(a)
