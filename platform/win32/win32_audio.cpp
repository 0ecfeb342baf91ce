// The sound device on Windows: DirectSound, loaded at run time, playing a looping secondary buffer of
// 50 ms of float stereo. Each mixer pass writes what the device has played since the last one just
// behind the play cursor, so the buffer always holds the next 50 ms; the frames written and not yet played
// are counted from the cursor's progress. A device that cannot be loaded, created or set up ends the
// program with the step's message. Open and Close run on the main thread, Queue and QueuedFrames on the
// mixing thread only.

// In this order: each builds on the one before (dsound.h on the wave formats of mmsystem.h and mmreg.h).
#include <windows.h>

#include <mmsystem.h>

#include <mmreg.h>

#include <dsound.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "framework/fatal.h"
#include "platform/audio_output.h"
#include "platform/win32/win32_platform.h"

namespace pel {
namespace {

using DirectSoundCreateProc = HRESULT(WINAPI*)(LPCGUID, LPDIRECTSOUND*, LPUNKNOWN);

constexpr int kBufferMilliseconds = 50;

// What the mixing thread knows about the ring: byte totals since the device opened. Written modulo the
// buffer size is where the next frames go; played modulo the size is the play cursor.
struct TRingPosition {
  int64_t Written = 0;
  int64_t Played = 0;
  DWORD LastCursor = 0;
  LARGE_INTEGER LastRead{};
};

HMODULE gLibrary = nullptr;
IDirectSound* gDevice = nullptr;
IDirectSoundBuffer* gPrimary = nullptr;
IDirectSoundBuffer* gBuffer = nullptr;
std::atomic<bool> gOpen{false};
bool gTimerRaised = false;
HWND gWindow = nullptr;  // the player's window, null while there is none
DWORD gBufferBytes = 0;
DWORD gBlockAlign = 0;
DWORD gBytesPerSecond = 0;
LARGE_INTEGER gCounterRate{};
TRingPosition gRing;

// Priority level, so that the primary buffer takes the mixer's format; the desktop stands in for a window
// that is not there (batch runs without a display, or between two windows).
HRESULT ApplyCooperativeLevel() {
  return gDevice->SetCooperativeLevel(gWindow ? gWindow : GetDesktopWindow(), DSSCL_PRIORITY);
}

WAVEFORMATEX FloatFormat(int sampleRate, int channels) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  format.nChannels = static_cast<WORD>(channels);
  format.nSamplesPerSec = static_cast<DWORD>(sampleRate);
  format.wBitsPerSample = 32;
  format.nBlockAlign = static_cast<WORD>(channels * 4);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  format.cbSize = 0;
  return format;
}

// Locks `bytes` at `offset`, restoring a buffer the system took away (DirectSound may lose it when another
// program takes the device).
bool LockRegion(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second,
                DWORD* secondBytes) {
  HRESULT result = gBuffer->Lock(offset, bytes, first, firstBytes, second, secondBytes, 0);
  if (result == DSERR_BUFFERLOST && SUCCEEDED(gBuffer->Restore())) {
    result = gBuffer->Lock(offset, bytes, first, firstBytes, second, secondBytes, 0);
  }
  return SUCCEEDED(result);
}

// The secondary buffer starts as silence, whatever the driver left in its memory.
void ClearBuffer() {
  void* first = nullptr;
  void* second = nullptr;
  DWORD firstBytes = 0, secondBytes = 0;
  if (!LockRegion(0, gBufferBytes, &first, &firstBytes, &second, &secondBytes)) return;
  std::memset(first, 0, firstBytes);
  if (second) std::memset(second, 0, secondBytes);
  gBuffer->Unlock(first, firstBytes, second, secondBytes);
}

// Reads the cursors and moves the played total on by the cursor's progress. A mixer that did not look
// for longer than the buffer lasts missed whole laps of the cursor; the clock tells how many.
void AdvancePlayed(DWORD& writeCursor) {
  DWORD playCursor = 0;
  writeCursor = 0;
  if (FAILED(gBuffer->GetCurrentPosition(&playCursor, &writeCursor))) return;
  playCursor -= playCursor % gBlockAlign;
  writeCursor -= writeCursor % gBlockAlign;
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  const int64_t progress =
      (static_cast<int64_t>(playCursor) - gRing.LastCursor + gBufferBytes) % gBufferBytes;
  const double seconds = static_cast<double>(now.QuadPart - gRing.LastRead.QuadPart) /
                         static_cast<double>(gCounterRate.QuadPart);
  const double elapsedBytes = seconds * gBytesPerSecond;
  int64_t laps = 0;
  if (elapsedBytes >= gBufferBytes) {
    laps = static_cast<int64_t>((elapsedBytes - static_cast<double>(progress)) / gBufferBytes + 0.5);
  }
  gRing.Played += progress + laps * gBufferBytes;
  gRing.LastCursor = playCursor;
  gRing.LastRead = now;
}

void ReleaseDevice() {
  if (gBuffer) {
    gBuffer->Stop();
    gBuffer->Release();
    gBuffer = nullptr;
  }
  if (gPrimary) {
    gPrimary->Release();
    gPrimary = nullptr;
  }
  if (gDevice) {
    gDevice->Release();
    gDevice = nullptr;
  }
  if (gTimerRaised) timeEndPeriod(1);
  gTimerRaised = false;
  if (gLibrary) FreeLibrary(gLibrary);
  gLibrary = nullptr;
}

}  // namespace

bool OpenAudioOutput(int sampleRate, int channels) {
  if (gOpen) return true;
  gLibrary = LoadLibraryW(L"dsound.dll");
  if (!gLibrary) FatalError("could not load dsound.dll");
  auto create = reinterpret_cast<DirectSoundCreateProc>(
      reinterpret_cast<void*>(GetProcAddress(gLibrary, "DirectSoundCreate")));
  if (!create || FAILED(create(nullptr, &gDevice, nullptr)) || !gDevice) FatalError("dsound failed");
  if (FAILED(ApplyCooperativeLevel())) FatalError("dsound.setcooplevel failed");

  WAVEFORMATEX format = FloatFormat(sampleRate, channels);
  DSBUFFERDESC primary{};
  primary.dwSize = sizeof primary;
  primary.dwFlags = DSBCAPS_PRIMARYBUFFER;
  if (FAILED(gDevice->CreateSoundBuffer(&primary, &gPrimary, nullptr)) || !gPrimary) {
    FatalError("dsound.createSoundBuffer failed");
  }
  if (FAILED(gPrimary->SetFormat(&format))) FatalError("setprimary format failed");

  gBlockAlign = format.nBlockAlign;
  gBytesPerSecond = format.nAvgBytesPerSec;
  gBufferBytes = static_cast<DWORD>(sampleRate * kBufferMilliseconds / 1000) * gBlockAlign;
  DSBUFFERDESC secondary{};
  secondary.dwSize = sizeof secondary;
  secondary.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
  secondary.dwBufferBytes = gBufferBytes;
  secondary.lpwfxFormat = &format;
  if (FAILED(gDevice->CreateSoundBuffer(&secondary, &gBuffer, nullptr)) || !gBuffer) {
    FatalError("dsound.createSoundBuffer failed");
  }
  ClearBuffer();
  gRing = TRingPosition{};
  QueryPerformanceFrequency(&gCounterRate);
  QueryPerformanceCounter(&gRing.LastRead);
  if (FAILED(gBuffer->Play(0, 0, DSBPLAY_LOOPING))) FatalError("dsound failed");
  // The mixing thread sleeps 6 ms between passes, which needs a 1 ms system timer.
  gTimerRaised = timeBeginPeriod(1) == TIMERR_NOERROR;
  gOpen = true;
  return true;
}

void CloseAudioOutput() {
  if (!gOpen.exchange(false)) return;
  ReleaseDevice();
}

bool IsAudioOutputOpen() {
  return gOpen;
}

bool QueueAudio(const float* samples, size_t frameCount) {
  if (!gOpen || !samples) return false;
  DWORD writeCursor = 0;
  AdvancePlayed(writeCursor);
  if (gRing.Written <= gRing.Played) {
    // The device ran out: what follows starts where it is safe to write, not behind the cursor.
    const int64_t ahead =
        (static_cast<int64_t>(writeCursor) - gRing.LastCursor + gBufferBytes) % gBufferBytes;
    gRing.Written = gRing.Played + ahead;
  }
  // Never over frames not yet played: a batch larger than the free part of the ring is cut to it.
  const int64_t room = gBufferBytes - (gRing.Written - gRing.Played);
  const DWORD bytes =
      static_cast<DWORD>(std::min<int64_t>(room, static_cast<int64_t>(frameCount) * gBlockAlign));
  if (bytes == 0) return frameCount == 0;
  void* first = nullptr;
  void* second = nullptr;
  DWORD firstBytes = 0, secondBytes = 0;
  const DWORD offset = static_cast<DWORD>(gRing.Written % gBufferBytes);
  if (!LockRegion(offset, bytes, &first, &firstBytes, &second, &secondBytes)) return false;
  const auto* source = reinterpret_cast<const uint8_t*>(samples);
  std::memcpy(first, source, firstBytes);
  if (second) std::memcpy(second, source + firstBytes, secondBytes);
  gBuffer->Unlock(first, firstBytes, second, secondBytes);
  gRing.Written += firstBytes + (second ? secondBytes : 0);
  return true;
}

size_t QueuedAudioFrames() {
  if (!gOpen) return 0;
  DWORD writeCursor = 0;
  AdvancePlayed(writeCursor);
  const int64_t queued = gRing.Written - gRing.Played;
  return queued > 0 ? static_cast<size_t>(queued / gBlockAlign) : 0;
}

void SetAudioWindow(void* window) {
  gWindow = static_cast<HWND>(window);
  // A buffer with global focus keeps playing either way; the level follows the window that exists.
  if (gOpen) ApplyCooperativeLevel();
}

}  // namespace pel
