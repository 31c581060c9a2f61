# The cipher, the tag reader, the ANSI code page and the checked text formatter: pure code over
# text, shared by the console and the report tool. The cipher encrypts in the ANSI code page.
list(APPEND HV_COMMON_SOURCES Cipher.cpp TagReader.cpp AnsiCodec.cpp TextFormat.cpp FormBody.cpp)
