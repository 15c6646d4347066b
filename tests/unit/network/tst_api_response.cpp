/*
 * Checks how the envelope around backend answers is decoded: status becomes a success flag, errors
 * a list of strings, and response stays raw JSON. parseApiResponse() then hands that raw value to
 * a mapping supplied by the caller. The error types matter: a status other than 0 or 1 is a
 * FormatError, while a value of the wrong type in the errors list is a TypeError. UserException,
 * which carries such error texts to the user, is covered at the end.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "core/models/api_response_model.h"
#include "core/models/user_exception.h"
#include "core/utils/api_response_util.h"
#include "core/utils/errors.h"

using namespace tavrin;

namespace {

// Text that does not parse gives an empty object here, so a typo in a literal shows up as a
// missing status.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

}  // namespace

class TestApiResponse : public QObject {
  Q_OBJECT

 private slots:
  void decodesEnvelope_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QJsonValue>("response");
    QTest::newRow("success") << QByteArray(R"({"status":1,"errors":[],"response":{"a":1}})") << true
                             << QStringList() << QJsonValue(QJsonObject{{"a", 1}});
    // With no response key, the envelope holds null rather than Undefined.
    QTest::newRow("failure with errors")
        << QByteArray(R"({"status":0,"errors":["Bad code","x"]})") << false
        << QStringList{"Bad code", "x"} << QJsonValue(QJsonValue::Null);
    QTest::newRow("errors missing") << QByteArray(R"({"status":1,"response":[]})") << true
                                    << QStringList() << QJsonValue(QJsonArray());
    QTest::newRow("errors null") << QByteArray(R"({"status":0,"errors":null,"response":5})")
                                 << false << QStringList() << QJsonValue(5);
    // JSON has a single number type, so 1.0 is the same status as 1.
    QTest::newRow("status as 1.0")
        << QByteArray(R"({"status":1.0})") << true << QStringList() << QJsonValue(QJsonValue::Null);
  }
  void decodesEnvelope() {
    QFETCH(QByteArray, json);
    QFETCH(bool, success);
    QFETCH(QStringList, errors);
    QFETCH(QJsonValue, response);
    const ApiResponse envelope = ApiResponse::fromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(envelope.success, success);
    QCOMPARE(envelope.errors, errors);
    QCOMPARE(envelope.response, response);
  }

  void rejectsBadStatus_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    QTest::newRow("two") << QByteArray(R"({"status":2})") << R"(Incorrect "status": 2)";
    // The text "1" is not converted to a number. The message shows it without quotes, so it reads
    // just like a numeric 1.
    QTest::newRow("text one") << QByteArray(R"({"status":"1"})") << R"(Incorrect "status": 1)";
    // A missing status is reported in the same words as a null one.
    QTest::newRow("missing") << QByteArray(R"({"response":{}})") << R"(Incorrect "status": null)";
    QTest::newRow("null") << QByteArray(R"({"status":null})") << R"(Incorrect "status": null)";
    QTest::newRow("true") << QByteArray(R"({"status":true})") << R"(Incorrect "status": true)";
    QTest::newRow("fraction") << QByteArray(R"({"status":0.5})") << R"(Incorrect "status": 0.5)";
  }
  void rejectsBadStatus() {
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    // Caught by hand because the message has to be compared, not only the type.
    try {
      ApiResponse::fromJson(QJsonDocument::fromJson(json).object());
      QFAIL("no error");
    } catch (const FormatError& error) {
      QCOMPARE(error.message(), message);
    }
  }

  void errorsMustBeStrings_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("number element") << QByteArray(R"({"status":0,"errors":["a",3]})");
    // One bad element fails the envelope; it is neither skipped nor turned into text.
    QTest::newRow("null element") << QByteArray(R"({"status":0,"errors":[null]})");
    QTest::newRow("not a list") << QByteArray(R"({"status":0,"errors":"a"})");
  }
  void errorsMustBeStrings() {
    QFETCH(QByteArray, json);
    QVERIFY_THROWS_EXCEPTION(TypeError,
                             ApiResponse::fromJson(QJsonDocument::fromJson(json).object()));
  }

  void parseMapsResponseWithoutLookingAtSuccess() {
    // Stands for a caller's mapping. It checks the type itself, since parseApiResponse() passes
    // the response on whatever the status says.
    const auto count = [](const QJsonValue& response) {
      if (!response.isArray()) throw TypeError("response should be a list");
      return response.toArray().size();
    };
    QCOMPARE(parseApiResponse(object(R"({"status":1,"response":[1,2,3]})"), count), 3);
    // A failure envelope meets the mapping with a null response.
    QVERIFY_THROWS_EXCEPTION(TypeError, parseApiResponse(object(R"({"status":0})"), count));
    // The mapping would accept this empty list, so the FormatError can only come from the status.
    QVERIFY_THROWS_EXCEPTION(FormatError,
                             parseApiResponse(object(R"({"status":2,"response":[]})"), count));
  }

  void userExceptionCarriesErrors() {
    const UserException error({"Invalid code", "second"});
    QCOMPARE(error.errors(), QStringList({"Invalid code", "second"}));
    // The first error doubles as the exception's message; the others are reached through errors().
    QCOMPARE(error.message(), QString("Invalid code"));
    QCOMPARE(typeNameOf(error), QString("UserException"));
  }
};

QTEST_GUILESS_MAIN(TestApiResponse)
#include "tst_api_response.moc"
