-- x = x + vx on two fields of an object, 10^8 times
local body = { x = 0.0, vx = 0.5 }
for i = 0, 100000000 - 1 do
  body.x = body.x + body.vx
end
print(body.x)
