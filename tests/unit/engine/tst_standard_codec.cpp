/*
 * Pins the byte format of values, method calls and reply envelopes in both directions. Encoders
 * are compared with literal bytes, since a round trip alone would miss a mistake made alike in
 * encoder and decoder. Decoders must give the same value back, or refuse input that is cut short,
 * oversized or of the wrong type. In the literals a type byte comes first, then a size where the
 * type has one, then the content.
 */
#include <QtTest>
#include <limits>

#include "tavrin/engine/standard_codec.h"

using namespace tavrin::engine;
using Bytes = std::vector<uint8_t>;

// Lets addColumn and QFETCH carry these types in the data tables; the macro has to stand outside
// any namespace, hence the full name.
Q_DECLARE_METATYPE(tavrin::engine::EncodableValue)
Q_DECLARE_METATYPE(Bytes)

namespace {

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Turns a failed decode into a marker string, so one QCOMPARE covers both failure and a wrong
// value. No test may use that text as a real value.
EncodableValue Decode(const Bytes& bytes, std::string* error = nullptr) {
  auto value = DecodeValue(bytes.data(), bytes.size(), error);
  return value ? *value : EncodableValue("<<failed>>");
}

}  // namespace

class TestStandardCodec : public QObject {
  Q_OBJECT

 private slots:
  void encodesExactBytes_data() {
    QTest::addColumn<EncodableValue>("value");
    QTest::addColumn<Bytes>("bytes");
    QTest::newRow("null") << EncodableValue() << Bytes{0};
    QTest::newRow("true") << EncodableValue(true) << Bytes{1};
    QTest::newRow("false") << EncodableValue(false) << Bytes{2};
    // Little-endian two's complement: -2 is 0xFFFFFFFE, so the low byte 0xFE comes first.
    QTest::newRow("int32") << EncodableValue(int32_t{-2}) << Bytes{3, 0xFE, 0xFF, 0xFF, 0xFF};
    // Bit 40 lies in byte 5 counted from 0, so five zero bytes come before the 1.
    QTest::newRow("int64") << EncodableValue(int64_t{1} << 40) << Bytes{4, 0, 0, 0, 0, 0, 1, 0, 0};
    // 1.0 is 0x3FF0000000000000, low byte first, and follows the type byte with no padding.
    QTest::newRow("double") << EncodableValue(1.0) << Bytes{6, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    // The size counts UTF-8 bytes, not characters: two characters here, three bytes.
    QTest::newRow("string") << EncodableValue("hé") << Bytes{7, 3, 'h', 0xC3, 0xA9};
    QTest::newRow("bytes") << EncodableValue(EncodableBytes{9, 8}) << Bytes{8, 2, 9, 8};
    // For a list the size counts items: 2, then true as the single byte 1, then the string "a" as
    // 7, 1, 'a'.
    QTest::newRow("list") << EncodableValue(EncodableList{true, "a"}) << Bytes{12, 2, 1, 7, 1, 'a'};
    // The size counts pairs, each written as key then value. Keys need not be strings: the second
    // pair is int32 2 with null.
    QTest::newRow("map") << EncodableValue(EncodableMap{{"k", int32_t{1}}, {int32_t{2}, nullptr}})
                         << Bytes{13, 2, 7, 1, 'k', 3, 1, 0, 0, 0, 3, 2, 0, 0, 0, 0};
  }

  void encodesExactBytes() {
    QFETCH(EncodableValue, value);
    QFETCH(Bytes, bytes);
    QCOMPARE(EncodeValue(value), bytes);
    QCOMPARE(Decode(bytes), value);
  }

  // The three size encodings switch at 254 and at 0x10000.
  void sizeClassesRoundTrip_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<Bytes>("prefix");
    QTest::newRow("0") << 0 << Bytes{0};
    QTest::newRow("253") << 253 << Bytes{253};
    // From 254 on, one byte no longer holds the size, as 254 is itself the marker for a 16-bit
    // little-endian size: 254, then 0xFE, 0x00.
    QTest::newRow("254") << 254 << Bytes{254, 254, 0};
    QTest::newRow("0xFFFF") << 0xFFFF << Bytes{254, 0xFF, 0xFF};
    // One more than 16 bits can hold, so the marker 255 and a 32-bit size follow: 0x00010000 as 0,
    // 0, 1, 0.
    QTest::newRow("0x10000") << 0x10000 << Bytes{255, 0, 0, 1, 0};
  }

  void sizeClassesRoundTrip() {
    QFETCH(int, length);
    QFETCH(Bytes, prefix);
    const EncodableValue text(std::string(length, 'x'));
    const EncodableValue bytes(EncodableBytes(length, 7));
    // False encodes to one byte, so a list of them takes as many content bytes as a string or byte
    // array of that length, and one size formula serves all three.
    EncodableList list(length, EncodableValue(false));
    const EncodableValue listValue(std::move(list));
    for (const auto& [value, type] : {std::pair{text, 7}, {bytes, 8}, {listValue, 12}}) {
      const Bytes encoded = EncodeValue(value);
      QCOMPARE(encoded[0], uint8_t(type));
      QCOMPARE(Bytes(encoded.begin() + 1, encoded.begin() + 1 + prefix.size()), prefix);
      // Type byte, prefix and content, with nothing in between: for length 254 that is 1 + 3 + 254
      // = 258.
      QCOMPARE(encoded.size(), 1 + prefix.size() + length);
      QCOMPARE(Decode(encoded), value);
    }
  }

  void nestedValuesRoundTrip() {
    // Covers what the flat rows leave out: containers inside containers, empty ones, a list and
    // null as map keys, and integers at the limits of their type.
    const EncodableValue value(EncodableMap{
        {"list", EncodableList{int64_t{std::numeric_limits<int64_t>::min()}, 2.5, EncodableMap{}}},
        {EncodableList{"compound", "key"}, EncodableBytes{}},
        {nullptr, std::numeric_limits<int32_t>::max()},
    });
    QCOMPARE(Decode(EncodeValue(value)), value);
  }

  void malformedInputIsAnError_data() {
    QTest::addColumn<Bytes>("bytes");
    QTest::newRow("empty") << Bytes{};
    QTest::newRow("unknown type 5") << Bytes{5};
    QTest::newRow("unknown type 200") << Bytes{200};
    QTest::newRow("truncated int32") << Bytes{3, 1, 2};
    QTest::newRow("truncated int64") << Bytes{4, 1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("truncated double") << Bytes{6, 0};
    QTest::newRow("truncated size16") << Bytes{7, 254, 1};
    QTest::newRow("truncated size32") << Bytes{7, 255, 1, 0};
    QTest::newRow("string past end") << Bytes{7, 5, 'a', 'b'};
    // Claims 4294967295 bytes with one present, so the size must be checked against what remains
    // before it is used.
    QTest::newRow("huge string size") << Bytes{7, 255, 0xFF, 0xFF, 0xFF, 0xFF, 'a'};
    QTest::newRow("huge list size") << Bytes{12, 255, 0xFF, 0xFF, 0xFF, 0x7F, 0};
    QTest::newRow("huge map size") << Bytes{13, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    QTest::newRow("bytes past end") << Bytes{8, 3, 1};
    // Two items are announced, but just one, a null, is there.
    QTest::newRow("list missing item") << Bytes{12, 2, 0};
    QTest::newRow("map missing value") << Bytes{13, 1, 0};
    // A complete null with one byte left over: decoding has to use up the whole input.
    QTest::newRow("trailing bytes") << Bytes{0, 0};
    Bytes deep;
    // Each pass opens a list of one item, so the input is well formed down to the final null and
    // depth is the one reason to refuse it.
    for (int i = 0; i < kMaxNestingDepth + 2; ++i) deep.insert(deep.end(), {12, 1});
    deep.push_back(0);
    QTest::newRow("nested too deeply") << deep;
  }

  void malformedInputIsAnError() {
    QFETCH(Bytes, bytes);
    std::string error;
    QVERIFY(!DecodeValue(bytes.data(), bytes.size(), &error));
    QVERIFY(!error.empty());
  }

  void methodCallsRoundTrip() {
    const MethodCall call{"connect", EncodableMap{{"address", "vpn.example"}}};
    const Bytes bytes = EncodeMethodCall(call);
    // The method name is written like any string value: type 7, length 7, then seven letters. The
    // arguments follow it.
    QCOMPARE(Bytes(bytes.begin(), bytes.begin() + 9),
             Concat({{7, 7}, {'c', 'o', 'n', 'n', 'e', 'c', 't'}}));
    auto decoded = DecodeMethodCall(bytes.data(), bytes.size());
    QVERIFY(decoded);
    QCOMPARE(decoded->method, call.method);
    QCOMPARE(decoded->arguments, call.arguments);

    // Two valid values, int32 1 and null, but a method name must be a string.
    const Bytes bad_name = {3, 1, 0, 0, 0, 0};
    QVERIFY(!DecodeMethodCall(bad_name.data(), bad_name.size()));
    // Even null arguments take a byte, so a name with nothing after it is refused.
    const Bytes no_arguments = {7, 1, 'x'};
    QVERIFY(!DecodeMethodCall(no_arguments.data(), no_arguments.size()));
  }

  void envelopesRoundTrip() {
    const Bytes ok = EncodeSuccessEnvelope("connected");
    // Kind byte 0 means success and is followed by the value; 1 means an error, followed by code,
    // message and details.
    QCOMPARE(ok, Concat({{0, 7, 9}, {'c', 'o', 'n', 'n', 'e', 'c', 't', 'e', 'd'}}));
    auto success = DecodeEnvelope(ok.data(), ok.size());
    QVERIFY(success && success->success);
    QCOMPARE(success->value, EncodableValue("connected"));

    const Bytes failed =
        EncodeErrorEnvelope("691", std::string("connect/dial: denied"), EncodableList{int32_t{1}});
    auto error = DecodeEnvelope(failed.data(), failed.size());
    QVERIFY(error && !error->success);
    QCOMPARE(error->error_code, std::string("691"));
    QCOMPARE(error->error_message.value_or(""), std::string("connect/dial: denied"));
    QCOMPARE(error->error_details, EncodableValue(EncodableList{int32_t{1}}));

    const Bytes no_message = EncodeErrorEnvelope("13", std::nullopt, nullptr);
    // A missing message is written as null and keeps its place, so the last 0 is still read as the
    // details.
    QCOMPARE(no_message, Bytes({1, 7, 2, '1', '3', 0, 0}));
    auto bare = DecodeEnvelope(no_message.data(), no_message.size());
    QVERIFY(bare && !bare->error_message.has_value());
  }

  void malformedEnvelopesAreErrors_data() {
    QTest::addColumn<Bytes>("bytes");
    QTest::newRow("empty") << Bytes{};
    QTest::newRow("unknown kind") << Bytes{2, 0};
    QTest::newRow("success without value") << Bytes{0};
    QTest::newRow("error code not a string") << Bytes{1, 0, 0, 0};
    // The four bytes after type 3 complete the number and the last 0 is valid details, so the
    // message's type alone is wrong.
    QTest::newRow("error message a number") << Bytes{1, 7, 1, 'x', 3, 0, 0, 0, 0, 0};
    QTest::newRow("error without details") << Bytes{1, 7, 1, 'x', 0};
  }

  void malformedEnvelopesAreErrors() {
    QFETCH(Bytes, bytes);
    QVERIFY(!DecodeEnvelope(bytes.data(), bytes.size()));
  }
};

QTEST_APPLESS_MAIN(TestStandardCodec)
#include "tst_standard_codec.moc"
