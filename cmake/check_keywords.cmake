# cmake -DSOURCE_DIR=... -P check_keywords.cmake
# Every control file keyword has its entry in velok.ctl(5) (a line ".BI Word"
# or ".BR Word") and its line in the sample board's VELOK.CTL (in use, or
# commented out as "; Word value").
cmake_minimum_required(VERSION 3.25)
set(keywords
  LogFile UserBbsPath ReportOnly UploadCredit UploadKCredit DownloadCredit
  DownloadKCredit MessageCredit CallOnCredit SysOpCredit LoginDayCredit
  ProtectFlag MaxSecurity MinSecurity BaseCredit Security ListFile Hidden
  SortFile MailFromName MailFromAka UpSecurityJAM UpSecurityFile
  DownSecurityJAM DownSecurityFile ReportFile ANSIReportFile)
file(READ ${SOURCE_DIR}/man/velok.ctl.5 page)
file(READ ${SOURCE_DIR}/sample/VELOK.CTL sample)
set(missing)
foreach(word IN LISTS keywords)
  if(NOT page MATCHES "\n\\.B[IR] ${word}[ \n]")
    list(APPEND missing "man/velok.ctl.5: ${word}")
  endif()
  if(NOT sample MATCHES "\n(; )?${word} ")
    list(APPEND missing "sample/VELOK.CTL: ${word}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "keywords missing:\n  ${text}")
endif()
list(LENGTH keywords count)
message(STATUS "all ${count} keywords are in the manual and in the sample board")
