// The updates end-to-end test signs its downloads with a key it makes; this build of the app
// trusts that key, named in the environment. Never part of a release.
#include <cstdlib>

extern "C" const char* moriv_test_update_pubkey() {
    const char* key = std::getenv("MORIV_TEST_UPDATE_PUBKEY");
    return key && *key ? key : nullptr;
}
