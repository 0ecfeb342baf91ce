// The names the project format gives its 126 class identifiers, whether or not this player implements the
// class: a class's stated identifier is checked against them when it registers (at compile time), and a
// project that uses an identifier nothing registered is told which class it named. Constant data.
#pragma once

namespace pel {

constexpr int kFormatClassCount = 126;

// The project format's class identifiers. Abstract bases (TPelComponent, TCommand, TContent,
// TContentProducer, TStateBase, TRenderCommand, TExpBase, TAnimatorBase, ...) have none.
// clang-format off
inline constexpr const char* kFormatClassNames[kFormatClassCount] = {
    /*   0 */ "TLogicalGroup",            /*   1 */ "TPelBitmap",               /*   2 */ "TBitmapRect",
    /*   3 */ "TBitmapZoomRotate",        /*   4 */ "TBitmapExpression",        /*   5 */ "TBitmapFromFile",
    /*   6 */ "TBitmapBlur",              /*   7 */ "TBitmapLoad",              /*   8 */ "TBitmapCombine",
    /*   9 */ "TBitmapCells",             /*  10 */ "TBitmapDistort",           /*  11 */ "TBitmapPixels",
    /*  12 */ "TBitmapConvolution",       /*  13 */ "TBitmapNoise",             /*  14 */ "TMesh",
    /*  15 */ "TModel",                   /*  16 */ "TMaterial",                /*  17 */ "TMaterialTexture",
    /*  18 */ "TSpawnModel",              /*  19 */ "TRemoveModel",             /*  20 */ "TMeshBox",
    /*  21 */ "TMeshSphere",              /*  22 */ "TMeshNoise",               /*  23 */ "TMeshExpression",
    /*  24 */ "TMeshCombine",             /*  25 */ "TMeshLoad",                /*  26 */ "TMeshTransform",
    /*  27 */ "TMeshLoop",                /*  28 */ "TRemoveAllModels",         /*  29 */ "TMeshImplicit",
    /*  30 */ "TImplicitPrimitive",       /*  31 */ "TImplicitExpression",      /*  32 */ "TImplicitCombine",
    /*  33 */ "TImplicitWarp",            /*  34 */ "TMeshImport",              /*  35 */ "TFont",
    /*  36 */ "TModelState",              /*  37 */ "TSetModelState",           /*  38 */ "TAnimatorGroup",
    /*  39 */ "TAnimatorSimple",          /*  40 */ "TMouseModelController",    /*  41 */ "TStartAnimator",
    /*  42 */ "TUseMaterial",             /*  43 */ "TRenderMesh",              /*  44 */ "TRenderTransform",
    /*  45 */ "TRenderSprite",            /*  46 */ "TRenderBeams",             /*  47 */ "TRenderTransformGroup",
    /*  48 */ "TRenderText",              /*  49 */ "TRenderSetColor",          /*  50 */ "TRenderNet",
    /*  51 */ "TRenderParticles",         /*  52 */ "TShader",                  /*  53 */ "TShaderVariable",
    /*  54 */ "TRenderTarget",            /*  55 */ "TSetRenderTarget",         /*  56 */ "TLight",
    /*  57 */ "TRepeat",                  /*  58 */ "TCondition",               /*  59 */ "TKeyPress",
    /*  60 */ "TRefreshContent",          /*  61 */ "TPelTimer",                /*  62 */ "TWebOpen",
    /*  63 */ "TPelApplication",          /*  64 */ "TAppState",                /*  65 */ "TSetAppState",
    /*  66 */ "TCallComponent",           /*  67 */ "TCamera",                  /*  68 */ "TPelExpression",
    /*  69 */ "TExpConstantFloat",        /*  70 */ "TExpConstantInt",          /*  71 */ "TExpOpBinaryFloat",
    /*  72 */ "TExpOpBinaryInt",          /*  73 */ "TExpJump",                 /*  74 */ "TDefineVariable",
    /*  75 */ "TExpFuncCall",             /*  76 */ "TExpExternalFuncCall",     /*  77 */ "TExpArrayGetElement",
    /*  78 */ "TExpStackFrame",           /*  79 */ "TExpAccessLocal",          /*  80 */ "TExpReturn",
    /*  81 */ "TExpMisc",                 /*  82 */ "TExpUserFuncCall",         /*  83 */ "TExpConvert",
    /*  84 */ "TExpAssign4",              /*  85 */ "TExpAssign1",              /*  86 */ "TExpAssignPointer",
    /*  87 */ "TExpStringConstant",       /*  88 */ "TExpStringConCat",         /*  89 */ "TExpPointerFuncCall",
    /*  90 */ "TExpLoadComponent",        /*  91 */ "TExpLoadPropOffset",       /*  92 */ "TExpLoadModelDefined",
    /*  93 */ "TExpAddToPointer",         /*  94 */ "TExpInvokeComponent",      /*  95 */ "TExpInitArray",
    /*  96 */ "TExpMat4FuncCall",         /*  97 */ "TExpGetRawMemElement",     /*  98 */ "TExpArrayUtil",
    /*  99 */ "TExpSwitchTable",          /* 100 */ "TExpAccessGlobal",         /* 101 */ "TUserClass",
    /* 102 */ "TExpNewClassInstance",     /* 103 */ "TExpVirtualFuncCall",      /* 104 */ "TDefineConstant",
    /* 105 */ "TDefineArray",             /* 106 */ "TPelLibrary",              /* 107 */ "TPelExternalLibrary",
    /* 108 */ "TDefineCollision",         /* 109 */ "TSound",                   /* 110 */ "TPlaySound",
    /* 111 */ "TAudioMixer",              /* 112 */ "TMusic",                   /* 113 */ "TMusicControl",
    /* 114 */ "TSample",                  /* 115 */ "TSampleExpression",        /* 116 */ "TSampleImport",
    /* 117 */ "TSteeringController",      /* 118 */ "TSteeringBehaviour",       /* 119 */ "TPelFile",
    /* 120 */ "TFileAction",              /* 121 */ "TFileMoveData",            /* 122 */ "TPelThreadComponent",
    /* 123 */ "TSpriteSheet",             /* 124 */ "TTileSet",                 /* 125 */ "TRenderTile",
};
// clang-format on

// Ends the message for a class the format knows and this player does not implement (yet):
// "class TSound (109) is not supported by this player".
inline constexpr const char kNotSupportedByThisPlayer[] = "is not supported by this player";

// The format's name for the identifier, or null outside 0..125.
constexpr const char* FormatClassName(int classId) {
  return classId >= 0 && classId < kFormatClassCount ? kFormatClassNames[classId] : nullptr;
}

constexpr bool SameClassName(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// The identifier the format gives the name, or -1 when the format has no such class.
constexpr int FormatClassId(const char* className) {
  for (int id = 0; className && id < kFormatClassCount; ++id) {
    if (SameClassName(kFormatClassNames[id], className)) return id;
  }
  return -1;
}

}  // namespace pel
