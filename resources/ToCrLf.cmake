# cmake -DIN=<file> -DOUT=<file> -P ToCrLf.cmake
# Copies a text file with every line ending made CR LF (the embedded JSON documents' form),
# whatever line endings the source file was saved with.
file(READ "${IN}" content)
string(REPLACE "\r\n" "\n" content "${content}")
string(REPLACE "\n" "\r\n" content "${content}")
file(WRITE "${OUT}.tmp" "${content}")
file(RENAME "${OUT}.tmp" "${OUT}")
