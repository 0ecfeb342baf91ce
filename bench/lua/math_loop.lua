-- x = x + 0.001; s = s + clamp(abs(sin(x)), 0.1, 0.9), 2 * 10^7 times
local sin, abs = math.sin, math.abs
local function clamp(v, lo, hi)
  if v < lo then return lo elseif v <= hi then return v else return hi end
end
local x, s = 0.0, 0.0
for i = 0, 20000000 - 1 do
  x = x + 0.001
  s = s + clamp(abs(sin(x)), 0.1, 0.9)
end
print(s)
