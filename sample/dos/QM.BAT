@ECHO OFF
REM Starts the Quelmara Sampler.
MSDOS.EXE %1 %2
