# Writes OUTPUT, a C++ source that holds the upload page's files as string constants.
# Run by the build with -DSOURCE_DIR=... -DOUTPUT=...
set(content "// Generated from resources/wifisync by EmbedPage.cmake.\n#include \"wifisync/UploadPage.h\"\n\nnamespace tonewell::wifisync {\n")
foreach(pair "index.html;pageTemplate" "app.js;pageScript" "app.css;pageStyle")
  list(GET pair 0 file)
  list(GET pair 1 function)
  file(READ ${SOURCE_DIR}/${file} text)
  string(APPEND content "std::string_view ${function}() {\n    return R\"tonewell_page(${text})tonewell_page\";\n}\n")
endforeach()
string(APPEND content "} // namespace tonewell::wifisync\n")
file(WRITE ${OUTPUT}.tmp "${content}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
