/*
 * Turns the bytes of a recording into a BtlogContents, or into an error text for the first check
 * that fails. The path overload loads the file into memory and hands it to the byte overload,
 * which checks sizes before it reads the fields they cover. The layout is 18 bytes of text, 1 of
 * protocol, 4 of XML size, the XML, 8 of first time, then 9-byte records.
 */
#include "btlog_reader.h"

#include <QFile>

namespace {

constexpr char Magic[] = "ARBRX4-FileLogger2";
constexpr qsizetype MagicSize = sizeof(Magic) - 1;
constexpr qsizetype HeaderSize = MagicSize + 1 + 4;  // then the XML, then the first time
constexpr qsizetype RecordSize = 9;

uint64_t LittleEndian(const char* bytes, int size)
{
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; i--) {
    // The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended over the higher
    // bits. The bytes dc 05 give 0x05dc, which is 1500.
    value = (value << 8) | uint8_t(bytes[i]);
  }
  return value;
}

}  // namespace

virelle::Expected<BtlogContents> ReadBtlog(const QByteArray& bytes)
{
  if (bytes.size() < HeaderSize) {
    return virelle::Unexpected("shorter than the header: " + std::to_string(bytes.size()) + " bytes");
  }
  if (!bytes.startsWith(QByteArray(Magic, MagicSize))) {
    return virelle::Unexpected("wrong header text: " + bytes.left(MagicSize).toStdString());
  }
  if (bytes[MagicSize] != 1) {
    return virelle::Unexpected("protocol " + std::to_string(int(uint8_t(bytes[MagicSize]))) + " instead of 1");
  }
  const auto xml_size = qsizetype(LittleEndian(bytes.constData() + MagicSize + 1, 4));
  const qsizetype records_start = HeaderSize + xml_size + 8;
  // This also covers the 8 bytes of first time, which the first size check leaves out.
  if (records_start > bytes.size()) {
    return virelle::Unexpected("XML size " + std::to_string(xml_size) + " beyond the file of " +
                               std::to_string(bytes.size()) + " bytes");
  }
  // No records at all gives 0. A file of 46 bytes with 7 bytes of XML gives (46 - 38) % 9 = 8.
  const qsizetype tail = (bytes.size() - records_start) % RecordSize;
  if (tail != 0) {
    return virelle::Unexpected(std::to_string(tail) + " bytes after the last whole record");
  }

  BtlogContents log;
  log.xml = bytes.mid(HeaderSize, xml_size);
  log.first_time = int64_t(LittleEndian(bytes.constData() + HeaderSize + xml_size, 8));
  for (qsizetype at = records_start; at < bytes.size(); at += RecordSize) {
    const char* record = bytes.constData() + at;
    log.records.push_back({LittleEndian(record, 6), uint16_t(LittleEndian(record + 6, 2)), uint8_t(record[8])});
  }
  return log;
}

virelle::Expected<BtlogContents> ReadBtlog(const QString& path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return virelle::Unexpected("cannot open " + path.toStdString() + ": " + file.errorString().toStdString());
  }
  return ReadBtlog(file.readAll());
}
