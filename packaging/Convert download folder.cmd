@echo off
rem Converts a download folder dropped on this file.
"%~dp0gauge2xml.exe" "%~1"
pause
