#pragma once

// The account model alone: the keyring in memory, the backend scripted, the browser recorded, the
// Apple dialog scripted, the keyring read held until the test answers it, and the account worker
// and the main queue run by hand.

#include "account/applesignin.h"
#include "account/browsersignin.h"
#include "account/scriptedappleauthorization.h"
#include "account/supabaseauthclient.h"
#include "account/supabasesessionstore.h"
#include "app/account/accountmodel.h"
#include "app/areafakes.h"
#include "core/defaultsstore.h"
#include "core/manualscheduler.h"
#include "platform/fake/fakehttpclient.h"
#include "platform/fake/fakesecretstore.h"
#include "platform/fake/fakeurlopener.h"

#include <memory>

namespace tavren::test {

struct AccountFixture {
    explicit AccountFixture(AppBuild appBuild = directBuild()) : build(std::move(appBuild)) {}

    AccountModel& makeModel() {
        model = std::make_unique<AccountModel>(AccountServices{.storedSession = authSession,
                                                               .sessionStore = sessionStore,
                                                               .authClient = authClient,
                                                               .browserSignIn = browserSignIn,
                                                               .appleSignIn = appleSignIn,
                                                               .worker = accountWorker},
                                               defaults, analytics, mainQueue, build);
        return *model;
    }
    AccountModel& startedModel() {
        AccountModel& result = makeModel();
        result.start();
        mainQueue.runPending();
        return result;
    }

    AppBuild build;
    ManualClock clock;
    ManualScheduler mainQueue{clock};
    MemoryDefaultsStore defaults;
    RecordingAnalytics analytics;
    FakeAuthSessionProbe authSession;
    ManualScheduler accountWorker{clock};
    FakeSecretStore secrets;
    SupabaseSessionStore sessionStore{secrets};
    FakeHttpClient http;
    SupabaseAuthClient authClient{http, sessionStore,
                                  SupabaseBackendConfig::make(kBackendUrl, "anon-key"), clock};
    FakeUrlOpener urlOpener;
    BrowserSignIn browserSignIn{authClient, urlOpener};
    ScriptedAppleAuthorization appleAuthorization;
    NativeAppleSignInClient appleSignIn{appleAuthorization, mainQueue};
    std::unique_ptr<AccountModel> model;
};

} // namespace tavren::test
