#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QString>

#include <virelle/expected.h>

// Reads a whole .btlog recording and checks every byte of it: the header
// text "ARBRX4-FileLogger2", protocol byte 1, an XML size that fits the file,
// and records that fill the rest exactly (no partial record at the end).
//
//   auto log = ReadBtlog(path);
//   ASSERT_TRUE(log) << log.error();
//   EXPECT_EQ(log->records, (std::vector<BtlogRecord>{{1500, 7, 1}}));
struct BtlogRecord
{
  uint64_t timestamp = 0;  // the 48 stored bits
  uint16_t node_uid = 0;
  uint8_t status = 0;

  bool operator==(const BtlogRecord&) const = default;
};

struct BtlogContents
{
  QByteArray xml;  // as stored: UTF-8
  int64_t first_time = 0;
  std::vector<BtlogRecord> records;
};

virelle::Expected<BtlogContents> ReadBtlog(const QByteArray& bytes);
virelle::Expected<BtlogContents> ReadBtlog(const QString& path);

// The low 48 bits of a time, as a record stores it.
constexpr uint64_t Low48Bits(int64_t time)
{
  return uint64_t(time) & 0xFFFF'FFFF'FFFFull;
}
