<CsoundSynthesizer>
; The orchestra bench_audio renders, for bench/compare_csound.sh: 32 voices of a saw and a square a fifth
; above, both from tables without band limiting, two ADSR envelopes (volume and cutoff), a sine LFO on the
; pan, a resonant two-pole low-pass, over two channels whose echo feeds back a quarter of the signal
; 0.2 s later. Control rate 100 Hz (ksmps 441) as in the synthesizer; no output file is written.
<CsOptions>
-n -d -m0
</CsOptions>
<CsInstruments>
sr = 44100
ksmps = 441
nchnls = 2
0dbfs = 1

giSaw ftgen 1, 0, 65536, 7, -1, 65536, 1
giSquare ftgen 2, 0, 65536, 7, -1, 32768, -1, 0, 1, 32768, 1

gaLeft0 init 0
gaRight0 init 0
gaLeft1 init 0
gaRight1 init 0

instr 1
  ifreq = cpsmidinn(p4)
  kvolume madsr 0.01, 0.2, 0.7, 0.5
  kcutoff madsr 0.5, 1.0, 0.3, 0.5
  klfo lfo 0.3, p6 * 20, 0
  asaw oscil 1, ifreq, giSaw
  asquare oscil 0.5, ifreq * 1.5, giSquare
  amix = (asaw + asquare) * 0.05 * kvolume
  afiltered lowpass2 amix, (0.2 + 0.4 * kcutoff) * 7000, 3
  kpan limit 0.5 + klfo, 0, 1
  aleft = afiltered * sqrt(1 - kpan)
  aright = afiltered * sqrt(kpan)
  if p5 == 0 then
    gaLeft0 += aleft
    gaRight0 += aright
  else
    gaLeft1 += aleft
    gaRight1 += aright
  endif
endin

; One echo line per channel and side: the output feeds back a quarter of itself 0.2 s later.
opcode Echo, a, a
  ain xin
  adelayed delayr 2
  atap deltap 0.2
  aout = ain + atap * 0.25
  delayw aout
  xout aout
endop

instr 99
  aleft = Echo(gaLeft0) + Echo(gaLeft1)
  aright = Echo(gaRight0) + Echo(gaRight1)
  outs aleft * 0.5, aright * 0.5
  clear gaLeft0, gaRight0, gaLeft1, gaRight1
endin
</CsInstruments>
<CsScore>
i1 0 60 36 0 0.010
i1 0 60 37 1 0.011
i1 0 60 38 0 0.012
i1 0 60 39 1 0.013
i1 0 60 40 0 0.014
i1 0 60 41 1 0.015
i1 0 60 42 0 0.016
i1 0 60 43 1 0.017
i1 0 60 44 0 0.018
i1 0 60 45 1 0.019
i1 0 60 46 0 0.020
i1 0 60 47 1 0.021
i1 0 60 48 0 0.022
i1 0 60 49 1 0.023
i1 0 60 50 0 0.024
i1 0 60 51 1 0.025
i1 0 60 52 0 0.026
i1 0 60 53 1 0.027
i1 0 60 54 0 0.028
i1 0 60 55 1 0.029
i1 0 60 56 0 0.030
i1 0 60 57 1 0.031
i1 0 60 58 0 0.032
i1 0 60 59 1 0.033
i1 0 60 60 0 0.034
i1 0 60 61 1 0.035
i1 0 60 62 0 0.036
i1 0 60 63 1 0.037
i1 0 60 64 0 0.038
i1 0 60 65 1 0.039
i1 0 60 66 0 0.040
i1 0 60 67 1 0.041
i99 0 60
e
</CsScore>
</CsoundSynthesizer>
