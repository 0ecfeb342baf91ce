-- o.x = o.x + o.vx on an object made from a class, 10^8 times
local Point = {}
Point.__index = Point
function Point.new() return setmetatable({ x = 0.0, vx = 0.0 }, Point) end
local o = Point.new()
o.vx = 0.5
for i = 0, 100000000 - 1 do
  o.x = o.x + o.vx
end
print(o.x)
