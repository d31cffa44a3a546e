# cmake -DIN=file -DOUT=file -P crlf.cmake
# Copies a text file with CR LF line ends (each LF not yet after a CR gets
# one), for the Windows package: Notepad and the DOS tools of a board show
# LF-only files as one long line.
cmake_minimum_required(VERSION 3.25)
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
