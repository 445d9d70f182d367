@echo off
rem Converts the download folder dropped on this file, or sent to it from
rem the Send To menu, with gauge2xml.exe from this file's own folder, and
rem keeps the window open until a key is pressed.
setlocal EnableExtensions DisableDelayedExpansion
rem Paths are only ever expanded inside quotes and with delayed expansion
rem off, so ampersands, parentheses, carets and exclamation marks in them
rem stay as they are.
set "here=%~dp0"
set "self=%~f0"
set "first=%~1"
set "others=%~2"
set "explorer="

rem Explorer starts this file as  cmd.exe /c ""(this file)" (folders)"  and
rem quotes a folder only when it holds a space. cmd splits that line at an
rem unquoted ampersand (the rest runs after this file unless it ends with
rem exit), and the first argument loses carets, percent signs and what
rem follows a comma, semicolon or equals sign. So the folders are read from
rem the line itself, through delayed expansion, which leaves every
rem character of a value alone.
setlocal EnableDelayedExpansion
set "line=!cmdcmdline!"
if not defined line goto not_explorer
set "rest=!line:*/c ""=!"
if "!rest!"=="!line!" goto not_explorer
set "after=!rest:*"=!"
set "expect=!self!"!after!"
if /i not "!rest!"=="!expect!" goto not_explorer
set q=^"
set "args=!after!"
if "!args:~-1!"=="!q!" set "args=!args:~0,-1!"
set "first="
set "others="
:skip_space
if not defined args goto parsed
if not "!args:~0,1!"==" " goto take_first
set "args=!args:~1!"
goto skip_space
rem A folder ends at the next quote if it starts with one, else at a space.
:take_first
set "stop= "
if not "!args:~0,1!"=="!q!" goto scan_start
set "stop=!q!"
set "args=!args:~1!"
:scan_start
set /a n=0
:scan
set "c=!args:~%n%,1!"
if not defined c goto scanned
if "!c!"=="!stop!" goto scanned
set /a n+=1
goto scan
:scanned
set "first=!args:~0,%n%!"
set /a n+=1
set "others=!args:~%n%!"
if defined others set "others=!others: =!"
:parsed
rem Percent expansion happens before endlocal and is not expanded again.
endlocal & set "first=%first%" & set "others=%others%" & set "explorer=1"
goto convert
:not_explorer
endlocal

:convert
if not defined first goto guide
if not exist "%here%gauge2xml.exe" goto missing
rem A folder such as E:\ ends in a backslash, which would escape the
rem closing quote; doubled, it stays one backslash.
if "%first:~-1%"=="\" set "first=%first%\"
"%here%gauge2xml.exe" -- "%first%"
set "status=%errorlevel%"
if not defined others goto end
echo.
echo Only the first folder was converted; the others were ignored, since
echo every run replaces the same four documents.
goto end

:missing
echo gauge2xml.exe was not found beside this file. Unpack the whole archive
echo and keep the two files together; to start from elsewhere, use a
echo shortcut to this file.
set "status=1"
goto end

:guide
echo Converts a gauge's download folder with gauge2xml.exe.
echo.
echo Drag the download folder onto this file, "Convert download folder.cmd".
echo Or put a shortcut to this file in the Send To menu, then right-click
echo the download folder and choose Send to, Convert download folder.
echo The documents are written to your application-data folder, %%APPDATA%%.
set "status=0"

:end
echo.
pause
rem Started by Explorer: exit, so nothing after a split ampersand runs.
if defined explorer exit %status%
exit /b %status%
