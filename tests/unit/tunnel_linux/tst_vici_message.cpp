// The strongSwan control protocol's packets: what goes out is what comes back, and bytes that are
// not a valid packet are rejected with a reason, never read past their end.
#include <QtTest>
#include <random>
#include <string>

#include "tavrin/tunnel/vici_message.h"

using namespace tavrin::tunnel;

// Both types travel through QVariant as columns of the test tables, which works only for declared
// metatypes.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(tavrin::tunnel::ViciPacket)

namespace {

// Takes ints so that values above 0x7F, such as 0xFF, can stand in a braced list without a
// narrowing error where char is signed.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// The name and the message default to empty, for packet types that carry neither.
ViciPacket Packet(ViciPacketType type, std::string name = {}, ViciSection message = {}) {
  ViciPacket packet;
  packet.type = type;
  packet.name = std::move(name);
  packet.message = std::move(message);
  return packet;
}

// A list-sas event as the daemon sends it.
ViciSection SaEvent() {
  ViciSection event;
  // AddSection returns the new section, so what is chained onto it lands inside: "state" and
  // "remote-ts" below end up in "tv-1", within "child-sas". Add and AddList return the section
  // they were called on.
  ViciSection& sa = event.AddSection("Tavrin VPN {4D4B84D7-8A23-485E-8EB8-7EBEECF63D9A}");
  sa.Add("uniqueid", "1").Add("state", "ESTABLISHED").AddList("local-vips", {"198.19.0.1"});
  sa.AddSection("child-sas")
      .AddSection("tv-1")
      .Add("state", "INSTALLED")
      .AddList("remote-ts", {"0.0.0.0/0"});
  return event;
}

}  // namespace

// Covers both directions. Frame functions and the reader work with the four-byte length prefix,
// while EncodeViciPacket and DecodeViciPacket handle the body alone, so the byte tables differ in
// whether they start with a length.
class TestViciMessage : public QObject {
  Q_OBJECT

 private slots:
  void packetsSurviveTheRoundTrip_data() {
    QTest::addColumn<ViciPacket>("packet");
    QTest::newRow("command with an empty message")
        << Packet(ViciPacketType::commandRequest, "version");
    QTest::newRow("event with nested sections and lists")
        << Packet(ViciPacketType::event, "list-sa", SaEvent());
    ViciSection binary;
    // The length of 10 is given explicitly because the data starts with a zero byte, where a plain
    // C string would end.
    binary.Add("data", std::string("\0\xff\x01 secret", 10)).AddList("empty", {});
    // An empty key, an empty value and an empty list item must all survive, next to a value of the
    // greatest length.
    binary.Add("", "").AddList("items", {"", std::string(kViciMaxValue, 'v')});
    binary.Add(std::string(kViciMaxName, 'n'), "longest name");
    QTest::newRow("binary, empty and longest names and values")
        << Packet(ViciPacketType::commandResponse, {}, binary);
    QTest::newRow("register") << Packet(ViciPacketType::eventRegister, "control-log");
    QTest::newRow("unknown command") << Packet(ViciPacketType::commandUnknown);
    QTest::newRow("confirm") << Packet(ViciPacketType::eventConfirm);
  }

  void packetsSurviveTheRoundTrip() {
    QFETCH(ViciPacket, packet);
    std::string error;
    const auto framed = FrameViciPacket(packet, &error);
    QVERIFY2(framed, error.c_str());
    ViciFrameReader reader;
    // Byte by byte, as a slow socket might deliver it.
    ViciPacket decoded;
    // Starts as needMore so that the check at the top of the loop also holds before the first
    // byte. That check makes a packet reported before its last byte fail the test.
    ViciFrameReader::Result result = ViciFrameReader::Result::needMore;
    for (size_t i = 0; i < framed->size(); ++i) {
      QCOMPARE(result, ViciFrameReader::Result::needMore);
      reader.Feed(framed->substr(i, 1));
      result = reader.Next(&decoded, &error);
    }
    QCOMPARE(result, ViciFrameReader::Result::packet);
    QVERIFY(decoded == packet);
    // The packet has been used up, so the reader must not deliver it twice.
    QCOMPARE(reader.Next(&decoded), ViciFrameReader::Result::needMore);
  }

  void theWireFormatIsBigEndianAndTyped() {
    ViciSection message;
    message.Add("k", "v").AddList("l", {"i"}).AddSection("s");
    const auto framed = FrameViciPacket(Packet(ViciPacketType::commandRequest, "c", message));
    QVERIFY(framed);
    // The prefix counts the 21 bytes after it: 3 for the type and the name "c", 6 for the key and
    // value, 8 for the list with its item and end, 4 for the empty section. Names have a one-byte
    // length, values a two-byte one with the high byte first.
    QCOMPARE(*framed, Bytes({0, 0, 0,   21, 0, 1, 'c', 3, 1, 'k', 0,   1, 'v',
                             4, 1, 'l', 5,  0, 1, 'i', 6, 1, 1,   's', 2}));
  }

  void malformedPacketsAreRejected_data() {
    QTest::addColumn<std::string>("body");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << std::string() << "truncated";
    QTest::newRow("unknown packet type") << Bytes({8}) << "an unknown packet type";
    // The name announces five bytes and only one follows.
    QTest::newRow("name longer than the packet") << Bytes({0, 5, 'a'}) << "truncated";
    QTest::newRow("name length missing") << Bytes({7}) << "truncated";
    QTest::newRow("bytes after a confirm")
        << Bytes({5, 0}) << "bytes after a packet that carries no message";
    // From here on most bodies start with 1, a type without a name, so the message begins at the
    // second byte.
    QTest::newRow("unknown element") << Bytes({1, 9}) << "an unknown element type";
    // Announces a value of 65535 bytes but holds one. The length must be checked against what is
    // left before anything is copied.
    QTest::newRow("value longer than the packet")
        << Bytes({1, 3, 1, 'k', 0xFF, 0xFF, 'v'}) << "truncated";
    QTest::newRow("value length cut short") << Bytes({1, 3, 1, 'k', 0}) << "truncated";
    QTest::newRow("section not closed") << Bytes({1, 1, 1, 's'}) << "a section is not closed";
    QTest::newRow("section end without a section")
        << Bytes({1, 2}) << "a section end without a section";
    QTest::newRow("list not closed") << Bytes({1, 4, 1, 'l', 5, 0, 0}) << "a list is not closed";
    QTest::newRow("list item outside a list")
        << Bytes({1, 5, 0, 0}) << "a list item outside a list";
    QTest::newRow("list end without a list") << Bytes({1, 6}) << "a list end without a list";
    QTest::newRow("list inside a list")
        << Bytes({1, 4, 1, 'a', 4, 1, 'b', 6, 6}) << "a list inside a list";
    QTest::newRow("section inside a list")
        << Bytes({1, 4, 1, 'a', 1, 1, 's', 2, 6}) << "a section inside a list";
    QTest::newRow("key/value inside a list")
        << Bytes({1, 4, 1, 'a', 3, 1, 'k', 0, 0, 6}) << "a key/value inside a list";
    // Opens kViciMaxDepth + 1 sections, one more than allowed, and closes them all, so depth is
    // the only thing wrong.
    std::string deep = Bytes({1});
    for (size_t i = 0; i <= kViciMaxDepth; ++i) deep += Bytes({1, 1, 's'});
    for (size_t i = 0; i <= kViciMaxDepth; ++i) deep += Bytes({2});
    QTest::newRow("nested too deep") << deep << "sections are nested too deep";
  }

  void malformedPacketsAreRejected() {
    QFETCH(std::string, body);
    QFETCH(QString, reason);
    std::string error;
    QVERIFY(!DecodeViciPacket(body, &error));
    QCOMPARE(QString::fromStdString(error), reason);
  }

  void badFramesStopTheReader_data() {
    QTest::addColumn<std::string>("stream");
    QTest::addColumn<QString>("reason");
    QTest::newRow("zero length") << Bytes({0, 0, 0, 0}) << "an empty packet";
    // Rejected from the prefix alone, before any of the announced bytes arrive.
    QTest::newRow("oversized") << Bytes({0, 0x10, 0, 1})
                               << "a packet of 1048577 bytes is too large";
    // Two frames of one byte each: type 5 decodes, type 9 does not exist. The good packet has to
    // come out before the error does.
    QTest::newRow("malformed body after a good packet")
        << Bytes({0, 0, 0, 1, 5, 0, 0, 0, 1, 9}) << "an unknown packet type";
  }

  void badFramesStopTheReader() {
    QFETCH(std::string, stream);
    QFETCH(QString, reason);
    ViciFrameReader reader;
    reader.Feed(stream);
    ViciPacket packet;
    std::string error;
    ViciFrameReader::Result result;
    // Takes out the good packets and stops at the first other result, which must be an error and
    // not needMore.
    while ((result = reader.Next(&packet, &error)) == ViciFrameReader::Result::packet) {
    }
    QCOMPARE(result, ViciFrameReader::Result::error);
    QCOMPARE(QString::fromStdString(error), reason);
    // It stays failed: the stream cannot be trusted past a bad frame.
    reader.Feed(*FrameViciPacket(Packet(ViciPacketType::eventConfirm)));
    QCOMPARE(reader.Next(&packet), ViciFrameReader::Result::error);
  }

  void tooLongNamesAndValuesAreNotEncoded_data() {
    QTest::addColumn<ViciPacket>("packet");
    QTest::addColumn<QString>("reason");
    // A name of 256 bytes no longer fits the one-byte length, so encoding must refuse it and not
    // cut it short.
    QTest::newRow("command name") << Packet(ViciPacketType::commandRequest,
                                            std::string(kViciMaxName + 1, 'c'))
                                  << "a name is longer than 255 bytes";
    ViciSection value;
    value.Add("k", std::string(kViciMaxValue + 1, 'v'));
    QTest::newRow("value") << Packet(ViciPacketType::commandRequest, "c", value)
                           << "a value is longer than 65535 bytes";
    ViciSection item;
    item.AddList("l", {std::string(kViciMaxValue + 1, 'v')});
    QTest::newRow("list item") << Packet(ViciPacketType::commandRequest, "c", item)
                               << "a value is longer than 65535 bytes";
    ViciSection large;
    // Each value is allowed by itself, but 17 * 65535 = 1114095 bytes exceed what a packet may
    // hold. The key repeats, so the section has to keep every entry and not replace the earlier
    // one.
    for (int i = 0; i < 17; ++i) large.Add("k", std::string(kViciMaxValue, 'v'));
    QTest::newRow("whole packet") << Packet(ViciPacketType::commandRequest, "c", large)
                                  << "the packet is too large";
  }

  void tooLongNamesAndValuesAreNotEncoded() {
    QFETCH(ViciPacket, packet);
    QFETCH(QString, reason);
    std::string error;
    QVERIFY(!FrameViciPacket(packet, &error));
    QCOMPARE(QString::fromStdString(error), reason);
  }

  // Mutated encodings of valid packets: each is rejected or decodes to something that encodes to
  // the same bytes again. Run under the sanitizers (asan preset) this finds reads past the end.
  void mutatedPacketsNeverMisbehave() {
    const std::string seed = *EncodeViciPacket(Packet(ViciPacketType::event, "list-sa", SaEvent()));
    // A fixed seed gives the same mutations on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
      std::string body = seed;
      const int edits = 1 + static_cast<int>(random() % 4);
      // Stops once the body is empty, because the remainder by a size of zero is undefined.
      for (int e = 0; e < edits && !body.empty(); ++e) {
        const size_t at = random() % body.size();
        switch (random() % 4) {
          case 0:
            body[at] = static_cast<char>(random());
            break;
          case 1:
            // Cuts the packet off at a random place; at 0 nothing is left.
            body.resize(at);
            break;
          case 2:
            // Inserts a value from 0 to 7, the range of the element types and short lengths, which
            // is more likely to change the structure than a random byte.
            body.insert(at, 1, static_cast<char>(random() % 8));
            break;
          case 3:
            // Removes one to three bytes; erase stops at the end of the string by itself.
            body.erase(at, 1 + random() % 3);
            break;
        }
      }
      const auto decoded = DecodeViciPacket(body);
      if (!decoded) continue;
      ++accepted;
      const auto again = EncodeViciPacket(*decoded);
      QVERIFY(again);
      // Compared with the mutated body, not the seed: the decoder may accept changed bytes, but
      // only if they are exactly what the encoder would write for the result.
      QCOMPARE(*again, body);
    }
    QVERIFY(accepted > 0);  // the mutations also reach the decoder's accepting paths
  }
};

QTEST_GUILESS_MAIN(TestViciMessage)
#include "tst_vici_message.moc"
