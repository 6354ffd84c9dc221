/*
 * Turns error numbers into translated words for the user. result_words takes codes from several
 * number spaces, tells them apart by range and, where it can, reduces them to an errno for
 * errno_words; a code nobody knows is shown as a number.
 */
#include "rovel/store/file_trouble.h"

#include "native/export/fast_save.h"

#include <cerrno>
#include <cstdio>

namespace rovel {

namespace {

String unexpected(std::int32_t code, bool hex) {
  char buf[24];
  if (hex)
    std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(code));
  else
    std::snprintf(buf, sizeof buf, "%d", static_cast<int>(code));
  String n;
  for (const char* c = buf; *c; ++c) n += static_cast<char16_t>(*c);
  return translate_format(u"意外的错误 {0}", {n});
}

// errno values of the file code space's error numbers (the failure bit, facility 7, the number).
int errno_of_file_code(std::uint32_t number) {
  switch (number) {
    case 112:
      return ENOSPC;
    case 5:
      return EACCES;
    case 19:
      return EROFS;
    case 2:
    case 3:
      return ENOENT;
    case 32:
    case 33:
      return EBUSY;
    case 206:
      return ENAMETOOLONG;
    case 4:
      return EMFILE;
    case 8:
      return ENOMEM;
    default:
      // 0 means no match; the caller then shows the whole code in hex.
      return 0;
  }
}

// The four characters are packed with the first in the lowest byte, then negated: 'E', 'O', 'F', '
// ' gives 0x20464f45, so -541478725.
constexpr std::int32_t media_tag(char a, char b, char c, char d) {
  return -static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
      static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
      static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
      static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24);
}

}  // namespace

String errno_words(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return translate_text(u"磁盘已满");
    case EACCES:
    case EPERM:
      return translate_text(u"没有写入权限");
    case EROFS:
      return translate_text(u"磁盘只能读");
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
      return translate_text(u"文件或文件夹不在了");
    case EBUSY:
    case ETXTBSY:
      return translate_text(u"文件正被占用");
    case ENAMETOOLONG:
      return translate_text(u"文件名太长");
    case EISDIR:
      return translate_text(u"那里有同名的文件夹");
    case ELOOP:
      return translate_text(u"路径里的链接绕回了自己");
    case EIO:
      return translate_text(u"磁盘读写出错");
    case ENOMEM:
      return translate_text(u"内存不够");
    case EMFILE:
    case ENFILE:
      return translate_text(u"打开的文件太多");
    default:
      return unexpected(err, false);
  }
}

String result_words(std::int32_t code) {
  const auto bits = static_cast<std::uint32_t>(code);
  // 0x80070070 has 0x70, which is 112, in its low half; that becomes ENOSPC and the words for a
  // full disk.
  if ((bits & 0xffff0000u) == 0x80070000u) {
    if (int err = errno_of_file_code(bits & 0xffffu)) return errno_words(err);
    return unexpected(code, true);
  }
  if (code == media_tag('I', 'N', 'D', 'A') || code == media_tag('E', 'O', 'F', ' '))
    return translate_text(u"录像读不出来");
  if (code == native::kFastSaveNoLines) return translate_text(u"选中的时段没有录像");
  // The media library hands on errno values negated.
  if (code < 0 && code >= -200) return errno_words(-code);
  // Codes below -65536 are shown in hex, the rest in decimal: -300 stays -300, while -70000
  // becomes 0xfffeee90.
  return unexpected(code, code < -0x10000);
}

}  // namespace rovel
