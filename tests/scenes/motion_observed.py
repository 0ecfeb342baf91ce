#!/usr/bin/env python3
"""Writes motion_observed.json (to standard output): the code lists that record each frame's values and
the model pairs of every shape test are generated here rather than written by hand."""
import json
K_FIXED = 17
pairs = []
box2 = [2, 2, 0, 0]; half1 = [1, 1, 1, 0]; r1 = [1, 0, 0, 0]
tests = [
  ("rect-rect", 0, box2, 0, box2),
  ("sphere-sphere", 1, r1, 1, r1),
  ("box-sphere", 2, half1, 1, r1),
  ("sphere-box", 1, r1, 2, half1),
  ("box-box", 2, half1, 2, half1),
  ("oriented-oriented", 3, box2, 3, box2),
  ("oriented-circle", 3, box2, 4, r1),
  ("circle-oriented", 4, r1, 3, box2),
  ("circle-circle", 4, r1, 4, r1),
]
for name, ka, ba, kb, bb in tests:
  for where, dx in (("touching", 2.0), ("overlapping", 1.5), ("apart", 2.5)):
    pairs.append((f"{name} {where}", ka, ba, kb, bb, dx))
pairs.append(("ball-flatbox overlapping", 1, r1, 0, box2, 1.5))
K = K_FIXED + len(pairs)
FRAMES = 60

def slot(k):
  # rows[frame * K + k] address
  return ["component @frame", "propoffset TDefineVariable.IntValue", "addptr", "load32",
          f"const.i {K}", "mul.i", f"const.i {k}", "add.i", "component @rows", "element"]

def prop(model, p, offset=0):
  code = [f"component @{model}", f"propoffset {p}"]
  if offset:
    code += [f"const.i {offset}", "add.i"]
  return code + ["addptr", "load32"]

row = []
values = [
  ("anim", prop("anim", "TDefineVariable.FloatValue")),
  ("mover.x", prop("mover", "TModel.Position")),
  ("mover.y", prop("mover", "TModel.Position", 4)),
  ("mover.vx", prop("mover", "TModel.Velocity")),
  ("mover.vy", prop("mover", "TModel.Velocity", 4)),
  ("hits", prop("hits", "TDefineVariable.FloatValue")),
  ("lastHitX", prop("lastHitX", "TDefineVariable.FloatValue")),
  ("wrongHits", prop("wrongHits", "TDefineVariable.FloatValue")),
  ("seeker.x", prop("seeker", "TModel.Position")),
  ("seeker.y", prop("seeker", "TModel.Position", 4)),
  ("fleer.x", prop("fleer", "TModel.Position")),
  ("fleer.y", prop("fleer", "TModel.Position", 4)),
  ("seeker.speed.x", prop("seeker", "TModel.Velocity")),
  ("sepA.x", prop("sepA", "TModel.Position")),
  ("sepB.x", prop("sepB", "TModel.Position")),
  ("capped.vx", prop("capped", "TModel.Velocity")),
  ("capped.vy", prop("capped", "TModel.Velocity", 4)),
]
assert len(values) == K_FIXED
for k, (_, code) in enumerate(values):
  row += slot(k) + code + ["assign4"]
for p in range(len(pairs)):
  row += slot(K_FIXED + p) + [f"const.i {p}", "component @pairHits", "element", "load32", "assign4"]
# frame = frame + 1
row += ["component @frame", "propoffset TDefineVariable.IntValue", "addptr",
        "component @frame", "propoffset TDefineVariable.IntValue", "addptr", "load32", "const.i 1", "add.i",
        "assign4", "return"]

def add_one(var):
  return [f"component @{var}", "propoffset TDefineVariable.FloatValue", "addptr",
          f"component @{var}", "propoffset TDefineVariable.FloatValue", "addptr", "load32",
          "const.f 1", "add.f", "assign4"]

def spawn(model_id):
  return {"class": "TSpawnModel", "Model": f"@{model_id}", "SpawnMode": 1}

models = []
models.append({"class": "TModel", "id": "mover", "Category": 1, "Position": [-2, 0, 0], "Velocity": [3, 1, 0],
               "HitBounds": [1, 1, 0, 0], "OnHit": [{"class": "TPelExpression", "Expression":
                 add_one("hits") + [
                   # lastHitX = CurrentModel.LastHitBy.Position.x
                   "component @lastHitX", "propoffset TDefineVariable.FloatValue", "addptr",
                   "model", "propoffset TModel.LastHitBy", "addptr", "load64",
                   "propoffset TModel.Position", "addptr", "load32", "assign4", "return"]}]})
models.append({"class": "TModel", "id": "wall", "Category": 2, "Position": [0.5, 0, 0],
               "HitBounds": [1, 20, 0, 0]})
models.append({"class": "TModel", "id": "intruder", "Category": 3, "Position": [0.5, 0, 0],
               "HitBounds": [3, 3, 0, 0], "OnHit": [{"class": "TPelExpression", "Expression":
                 add_one("wrongHits") + ["return"]}]})
models.append({"class": "TModel", "id": "goal", "Category": 6, "Position": [4, 3, 0]})
steer = lambda kind: {"class": "TSteeringController", "MaxSpeed": 10, "MaxForce": 10, "Mass": 0.25,
                      "Behaviours": [{"class": "TSteeringBehaviour", "BehaviourKind": kind, "TargetModel": "@goal"}]}
models.append({"class": "TModel", "id": "seeker", "Category": 6, "Position": [-4, -3, 0], "OnUpdate": [steer(0)]})
models.append({"class": "TModel", "id": "fleer", "Category": 6, "Position": [3, 2, 0], "OnUpdate": [steer(3)]})
separate = {"class": "TSteeringController", "MaxSpeed": 2, "MaxForce": 4, "BoundingRadius": 1,
            "Behaviours": [{"class": "TSteeringBehaviour", "BehaviourKind": 1, "TargetCategory": 7}]}
models.append({"class": "TModel", "id": "sepA", "Category": 7, "Position": [-0.25, -20, 0], "OnUpdate": [separate]})
models.append({"class": "TModel", "id": "sepB", "Category": 7, "Position": [0.25, -20, 0], "OnUpdate": [separate]})
# Seek from rest under a budget of 0.5: the velocity grows by at most 0.05 a frame towards the goal,
# whatever the seek force asks for.
models.append({"class": "TModel", "id": "capped", "Category": 6, "Position": [4, -7, 0], "OnUpdate": [
    {"class": "TSteeringController", "MaxSpeed": 10, "MaxForce": 0.5,
     "Behaviours": [{"class": "TSteeringBehaviour", "BehaviourKind": 0, "TargetModel": "@goal"}]}]})
for p, (name, ka, ba, kb, bb, dx) in enumerate(pairs):
  x = 100 + 10 * p
  hit = {"class": "TPelExpression", "Expression": [
      f"const.i {p}", "component @pairHits", "element",
      f"const.i {p}", "component @pairHits", "element", "load32", "const.f 1", "add.f", "assign4", "return"]}
  models.append({"class": "TModel", "id": f"pa{p}", "Category": 4, "HitShape": ka, "HitBounds": ba,
                 "Position": [x, 50, 0], "OnHit": [hit]})
  models.append({"class": "TModel", "id": f"pb{p}", "Category": 5, "HitShape": kb, "HitBounds": bb,
                 "Position": [x + dx, 50, 0], "OnHit": [hit]})

project = {
  "class": "TPelApplication", "id": "app", "WindowTitle": "pelpak scene", "RequestedWidth": 64,
  "RequestedHeight": 48, "BackgroundColor": [0, 0, 0, 1],
  "OwnedItems": [
    {"class": "TDefineVariable", "id": "frame", "DataType": "int"},
    {"class": "TDefineVariable", "id": "anim", "DataType": "float"},
    {"class": "TDefineVariable", "id": "hits", "DataType": "float"},
    {"class": "TDefineVariable", "id": "lastHitX", "DataType": "float"},
    {"class": "TDefineVariable", "id": "wrongHits", "DataType": "float"},
    {"class": "TDefineArray", "id": "pairHits", "DataType": "float", "Size1": len(pairs)},
    {"class": "TDefineArray", "id": "rows", "DataType": "float", "Size1": K * FRAMES},
    {"class": "TPelFile", "id": "out", "FileName": "motion_rows.bin", "WholeArray": "@rows"},
  ] + models,
  "OnAppStart": [
    {"class": "TDefineCollision", "CategoryA": 1, "CategoryB": 2, "Action": 1},
    {"class": "TDefineCollision", "CategoryA": 4, "CategoryB": 5},
  ] + [spawn(m["id"]) for m in models],
  "OnUpdate": [
    {"class": "TPelExpression", "Expression": row},
    {"class": "TFileAction", "File": "@out", "Action": 1},
    {"class": "TAnimatorSimple", "Duration": 1, "EndValue": 10, "PingPong": True, "StartAtOnce": True,
     "Target": ["frame 1", "component @anim", "propoffset TDefineVariable.FloatValue", "addptr", "store 0",
                "return drop value"]},
  ],
}
header = f"""// Motion observed through a file the project writes every frame (run with frames of 0.1 s): {K} floats per frame (frame 0 to {FRAMES - 1},
// each the state after the previous frame's update and collision step) into "motion_rows.bin":
//   0 a ping-pong animator's value (0 to 10 in 1 s and back, starting at once in the application's
//   update list, after the row is taken);
//   1-4 a 1 x 1 box moving at (3, 1) into a wall (x 0..1) that stops it (categories 1, 2, Action 1): x stops
//   short of the wall and its x velocity goes, while y keeps moving; 5 its OnHit runs; 6 the x of its LastHitBy
//   (the wall, 0.5); 7 the hits of a box overlapping the wall in an undeclared category (always 0);
//   8, 9 a model seeking the goal at (4, 3) (MaxSpeed 10); 10, 11 one fleeing it; 12 the seeker's x velocity;
//   13, 14 the x of two models half a unit apart that push away from each other (BoundingRadius 1) while
//   within three radii, then drift apart at the speed they reached; 15, 16 the velocity of a model seeking
//   the goal from (4, -7) under a force budget of 0.5 (straight up, growing by at most 0.05 a frame);
//   17 on, one per pair of models at touching, overlapping and just-apart positions of each shape test, the
//   OnHit runs of both (2 per colliding frame):
"""
for p, (name, *_rest) in enumerate(pairs):
  header += f"//     {K_FIXED + p}: {name}\n"
header += "// Models are definitions spawned by reference, so that scripts and steering name them directly.\n"
header += "// Generated by motion_observed.py.\n"
print(header + json.dumps(project, indent=1))
