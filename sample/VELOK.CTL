; Sample control file for the bundled board.
LogFile VELOK.LOG
UserBbsPath .
ListFile VELOK.LST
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
Hidden "Sysop"
MailFromName "Sysop"
MailFromAka 886:2/100
UpSecurityJAM mail/NOTICE
DownSecurityJAM mail/NOTICE
UpSecurityFile templates/UP.TPL
DownSecurityFile templates/DOWN.TPL
ReportFile templates/USER.TPL
ANSIReportFile templates/USER.TPL
SortFile templates/TOPCALL.TPL TOPCALL.BBS
