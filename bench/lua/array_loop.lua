-- a[i & 63] = a[i & 63] + 1; s = s ~ a[(i + 1) & 63] on a 64-element array, 2 * 10^7 times
local a = {}
for k = 1, 64 do a[k] = 0 end
local s = 0
for i = 0, 20000000 - 1 do
  local k = (i & 63) + 1
  a[k] = a[k] + 1
  s = s ~ a[((i + 1) & 63) + 1]
end
print(s)
