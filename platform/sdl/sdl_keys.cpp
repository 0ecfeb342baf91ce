/*
 * Translates SDL key codes to Windows virtual-key numbers in two steps. The layout's keycode is
 * tried first, so a key normally counts as what it types; only when that gives 0 does the key's
 * physical position decide. The position step handles letters and digits itself and hands the rest
 * back to the keycode table. There is no shared state, and 0 means no virtual key throughout.
 */
#include "platform/sdl/sdl_keys.h"

#include <SDL.h>

namespace pel {
namespace {

int FromKeycode(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return 112 + (key - SDLK_F1);
  // F13 needs its own range: SDL's codes jump after F12, while the virtual keys run on from 123 to
  // 124.
  if (key >= SDLK_F13 && key <= SDLK_F24) return 124 + (key - SDLK_F13);
  // Keypad 0 is left to the switch because SDL places it after 9, but its virtual key, 96, comes
  // before that of 1.
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return 97 + (key - SDLK_KP_1);
  switch (key) {
    case SDLK_BACKSPACE:
      return 8;
    case SDLK_TAB:
      return 9;
    case SDLK_CLEAR:
      return 12;
    case SDLK_RETURN:
      return 13;
    case SDLK_KP_ENTER:
      return 13;
    // Left and right share one number here, so callers cannot tell them apart.
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return 16;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
      return 17;
    case SDLK_LALT:
    case SDLK_RALT:
      return 18;
    case SDLK_PAUSE:
      return 19;
    case SDLK_CAPSLOCK:
      return 20;
    case SDLK_ESCAPE:
      return 27;
    case SDLK_SPACE:
      return 32;
    case SDLK_PAGEUP:
      return 33;
    case SDLK_PAGEDOWN:
      return 34;
    case SDLK_END:
      return 35;
    case SDLK_HOME:
      return 36;
    case SDLK_LEFT:
      return 37;
    case SDLK_UP:
      return 38;
    case SDLK_RIGHT:
      return 39;
    case SDLK_DOWN:
      return 40;
    case SDLK_SELECT:
      return 41;
    case SDLK_PRINTSCREEN:
      return 44;
    case SDLK_INSERT:
      return 45;
    case SDLK_DELETE:
      return 46;
    case SDLK_HELP:
      return 47;
    case SDLK_LGUI:
      return 91;
    case SDLK_RGUI:
      return 92;
    case SDLK_APPLICATION:
      return 93;
    case SDLK_KP_0:
      return 96;
    case SDLK_KP_MULTIPLY:
      return 106;
    case SDLK_KP_PLUS:
      return 107;
    case SDLK_KP_MINUS:
      return 109;
    case SDLK_KP_PERIOD:
      return 110;
    case SDLK_KP_DIVIDE:
      return 111;
    case SDLK_NUMLOCKCLEAR:
      return 144;
    case SDLK_SCROLLLOCK:
      return 145;
    // The punctuation keys of a US layout, named by the characters they type unshifted.
    case SDLK_SEMICOLON:
      return 186;
    case SDLK_EQUALS:
      return 187;
    case SDLK_COMMA:
      return 188;
    case SDLK_MINUS:
      return 189;
    case SDLK_PERIOD:
      return 190;
    case SDLK_SLASH:
      return 191;
    case SDLK_BACKQUOTE:
      return 192;
    case SDLK_LEFTBRACKET:
      return 219;
    case SDLK_BACKSLASH:
      return 220;
    case SDLK_RIGHTBRACKET:
      return 221;
    case SDLK_QUOTE:
      return 222;
    case SDLK_LESS:
      return 226;
    default:
      return 0;
  }
}

int FromScancode(SDL_Scancode code) {
  // Scancodes name positions on a US keyboard, whatever the key types.
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return 'A' + (code - SDL_SCANCODE_A);
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) return '1' + (code - SDL_SCANCODE_1);
  // SDL orders the digit row 1 to 9, then 0, so 0 falls outside the range above.
  if (code == SDL_SCANCODE_0) return '0';
  // Everything else has the same keycode on every layout.
  return FromKeycode(SDL_SCANCODE_TO_KEYCODE(code));
}

}  // namespace

int VirtualKeyFromSdl(int32_t keycode, int32_t scancode) {
  int vk = FromKeycode(static_cast<SDL_Keycode>(keycode));
  // On a French layout the unshifted 1 key types '&' (38), which the table lacks; its scancode
  // then yields '1' (49).
  if (vk == 0) vk = FromScancode(static_cast<SDL_Scancode>(scancode));
  return vk;
}

}  // namespace pel
