// The engine's entry layer: the default session, session names, the session tokens and the
// engine error every record-level failure becomes.

#include "dbengine/engine/ZOREngine.h"

#include "dbengine/EngineTestSupport.h"
#include "dbengine/core/ZORException.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace engine_sessions_test {

namespace {

class EngineSessionsTest : public ::testing::Test {
protected:
    void TearDown() override { ZORStopEngine(); }
};

TEST_F(EngineSessionsTest, DefaultSessionAlwaysExists) {
    TZORSession* def = ZORDefaultSession();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->SessionName(), QStringLiteral("Default"));
    EXPECT_TRUE(def->IsDefault());
    EXPECT_EQ(Sessions().FindSession(QString()), def);
    EXPECT_EQ(Sessions().FindSession(QStringLiteral("dEfAuLt")), def);
    EXPECT_EQ(enginetest::NativeError([] { Sessions().GetSessionByName(QStringLiteral("Nobody")); }), 20002);
}

// What the engine needs from outside goes with a session: the engine's start gives the default
// session its environment, a session made without one shares it, and one given its own keeps it.
TEST_F(EngineSessionsTest, EachSessionCarriesTheEnvironmentItWasGiven) {
    auto answering = [](qint64 Free) {
        TZOREnvironment environment;
        environment.FreeSpace = [Free](const QString&) { return Free; };
        return environment;
    };
    ZORStartEngine(answering(1));
    ZORStartEngine(answering(5));  // a started engine keeps what it was started with
    {
        TZORSession plain;
        TZOREnvironment own = answering(2);
        TZORSession separate(&own);
        ASSERT_TRUE(plain.Environment().FreeSpace && separate.Environment().FreeSpace);
        EXPECT_EQ(plain.Environment().FreeSpace(QString()), 1);
        EXPECT_EQ(separate.Environment().FreeSpace(QString()), 2);
        EXPECT_EQ(ZORDefaultSession()->Environment().FreeSpace(QString()), 1);
    }
    // A restart that names none has none.
    ZORStopEngine();
    EXPECT_FALSE(ZORDefaultSession()->Environment().FreeSpace);
    EXPECT_EQ(ZORDefaultSession()->Environment().StatementRunner, nullptr);
}

TEST_F(EngineSessionsTest, SessionNamesIgnoreLetterCase) {
    TZORSession other;
    EXPECT_THROW(other.SetSessionName(QStringLiteral("DEFAULT")), EDatabaseError);
    other.SetSessionName(QStringLiteral("Reports"));
    EXPECT_EQ(Sessions().FindSession(QStringLiteral("reports")), &other);
    EXPECT_EQ(Sessions().Count(), 2);
    other.SetActive(true);
    EXPECT_THROW(other.SetSessionName(QStringLiteral("Other")), EDatabaseError);
}

TEST_F(EngineSessionsTest, TokensFollowTheDefaultSession) {
    EXPECT_EQ(enginetest::NativeError([] { ZORGetCurrentSession(); }), 20007);
    TZORSession other;
    TZORSession unnamed;
    EXPECT_THROW(unnamed.SetActive(true), EDatabaseError);  // a session needs a name
    other.SetSessionName(QStringLiteral("Second"));
    // Starting another session starts the default one first.
    other.SetActive(true);
    EXPECT_TRUE(ZORDefaultSession()->GetActive());
    EXPECT_NE(other.Handle(), ZORDefaultSession()->Handle());
    Sessions().SetCurrentSession(&other);
    EXPECT_EQ(Sessions().GetCurrentSession(), &other);
    // Ending it makes the default session current again.
    other.SetActive(false);
    EXPECT_EQ(Sessions().GetCurrentSession(), ZORDefaultSession());
    ZORDefaultSession()->SetActive(false);
    EXPECT_EQ(enginetest::NativeError([] { ZORGetCurrentSession(); }), 20007);
}

TEST_F(EngineSessionsTest, StartupHandlerRunsOnEachStartBeforeTheNameCheck) {
    TZORSession late;
    int starts = 0;
    // The handler may still name the session: the name is checked after it ran.
    late.OnStartup = [&](TZORSession* Sender) {
        ++starts;
        if (Sender->SessionName().isEmpty()) Sender->SetSessionName(QStringLiteral("Late"));
    };
    late.SetActive(true);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(late.SessionName(), QStringLiteral("Late"));
    late.SetActive(true);  // already active: no second start
    EXPECT_EQ(starts, 1);
    late.SetActive(false);
    late.SetActive(true);
    EXPECT_EQ(starts, 2);
}

TEST_F(EngineSessionsTest, EngineErrorMessages) {
    struct Case {
        qint32 code;
        QString given;
        QString message;
    };
    const Case cases[] = {
        {-13, {}, QStringLiteral("Dororuru Engine Error # -13 Table is locked")},
        {-12, {}, QStringLiteral("Dororuru Engine Error # -12 Record is locked")},
        {-4, {}, QStringLiteral("Dororuru Engine Error # -4 Error updating record - record was modified by another "
                                "process")},
        {-7, {}, QStringLiteral("Dororuru Engine Error # -7 Error deleting record - record was deleted by another "
                                "process")},
        {-8, QStringLiteral("Constraint 'C' violated"),
         QStringLiteral("Dororuru Engine Error # -8 Constraint 'C' violated")},
        {-20, {}, QStringLiteral("Dororuru Engine Error # -20 ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        try {
            Check(c.code, c.given);
            ADD_FAILURE() << "no error raised";
        } catch (const EZOREngineError& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(e.ErrorCode(), c.code);
        }
    }
    EXPECT_NO_THROW(Check(0));
}

}  // namespace

}  // namespace engine_sessions_test
