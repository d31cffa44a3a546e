; VELOK.CTL of the sample board.
;
; Every keyword VELOK knows is listed here once, each with a short comment;
; the ones this board does not use are commented out. A line whose first
; non-blank character is ";" is a comment. One keyword per line, then its
; value; case does not matter in keywords. Paths are relative to the folder
; VELOK is started in. After every edit run
;
;   velok --check
;
; and read "man velok.ctl" for every keyword, the score and the templates.

; ---- Files ---------------------------------------------------------------

; The log: every run appends its own part (the part starts with the date).
LogFile VELOK.LOG

; The folder that holds the board's USERS.BBS ("." is the current folder).
UserBbsPath .

; The sysop's statistics report, one block per user. It is Big5 text:
; read it with   iconv -f BIG5 VELOK.LST   (on Windows: README-Windows.txt)
ListFile VELOK.LST

; Yes: compute and log every change, but write nothing back and post no
; notice. To try a new table, run "velok --plan" instead: it writes nothing.
; ReportOnly Yes

; ---- The score: weights of each user's statistics --------------------------

; Points per message posted.
MessageCredit 2
; Points per call.
CallOnCredit 1
; Points per upload.
UploadCredit 5
; Points per download.
DownloadCredit 1
; Points per kilobyte uploaded (not weighted on this board).
; UploadKCredit 1
; Points per kilobyte downloaded (not weighted on this board).
; DownloadKCredit 1
; Points per day since the last call: -1 costs one point a day away.
LoginDayCredit -1
; Points per unit of the credit value the sysop sets for each user ...
SysOpCredit 1
; ... counted from this value (the default 0 counts the credit as it is).
; BaseCredit 100

; ---- The security table --------------------------------------------------

; Only users whose level lies from MinSecurity to MaxSecurity are moved.
MinSecurity 10
MaxSecurity 100
; A user with flag A1 is never moved (the sysop's own record carries it).
ProtectFlag A1
; Level, then the score a user must exceed to reach it. The highest level
; reached wins; a score that reaches no step gives MinSecurity.
Security 20 0
Security 30 100
Security 40 250
Security 60 500

; ---- Bulletins -----------------------------------------------------------

; Names left out of every ranking (between double quotes).
Hidden "Sysop"
; A bulletin: its template, then the file to write.
SortFile templates/TOPCALL.TPL TOPCALL.BBS

; ---- Notices -------------------------------------------------------------

; The sender of every notice, between double quotes.
MailFromName "Sysop"
; The board's network address, copied into every notice as it is.
MailFromAka 886:2/100
; The JAM base (path without .jhr) and the template of a raise ...
UpSecurityJAM mail/NOTICE
UpSecurityFile templates/UP.TPL
; ... and of a lowering. One base may take both.
DownSecurityJAM mail/NOTICE
DownSecurityFile templates/DOWN.TPL

; ---- The single-user mode (velok RECORD OUTPUT ANSI) -----------------------

; The template when ANSI is 0 ...
ReportFile templates/USER.TPL
; ... and when it is not 0.
ANSIReportFile templates/USER.ANS
