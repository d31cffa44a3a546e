; Benchmark board.
LogFile VELOK.LOG
UserBbsPath .
ListFile VELOK.LST
ReportOnly No
MinSecurity 10
MaxSecurity 100
MessageCredit 2
CallOnCredit 1
UploadCredit 5
DownloadCredit 1
UploadKCredit 0
DownloadKCredit 0
LoginDayCredit 0
SysOpCredit 1
BaseCredit 0
ProtectFlag A1
Security 20 0
Security 30 100
Security 40 250
Security 60 500
Security 80 1000
Security 100 2000
Hidden "Sysop"
Hidden "Co Sysop"
MailFromName "Sysop"
MailFromAka 886:2/100
UpSecurityJAM mail/UP
DownSecurityJAM mail/DOWN
UpSecurityFile templates/UP.TPL
DownSecurityFile templates/DOWN.TPL
ReportFile templates/USER.TPL
ANSIReportFile templates/USER.TPL
SortFile templates/TOPA.TPL TOPA.BBS
SortFile templates/TOPB.TPL TOPB.BBS
SortFile templates/TOPC.TPL TOPC.BBS
SortFile templates/TOPD.TPL TOPD.BBS
SortFile templates/TOPE.TPL TOPE.BBS
SortFile templates/TOPF.TPL TOPF.BBS
SortFile templates/TOPG.TPL TOPG.BBS
