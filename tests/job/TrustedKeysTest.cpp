// The trusted-key folders: which files count, what each trusts a key for, and what is not
// taken.
#include <fstream>

#include "job/TrustedKeys.h"
#include "support/TempDir.h"
#include "tests/job/SealFixture.h"

namespace ordevan::jobtest {
namespace {

// Creates the missing folders first, since a stream cannot. Binary mode keeps "\r\n" as written,
// and the temporary stream closes with the statement, so the file is complete when the loader
// reads it.
void Write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(TrustedKeys, BothFoldersAreReadAndEachKeyKeepsItsPurposes) {
  testing::TempDir dir;
  const auto system = dir.Path() / "etc", user = dir.Path() / "home";
  const platform::Ed25519PrivateKey a = NewKey(), b = NewKey();
  Write(system / "plant.pub", job::TrustedKeyFileText(a.PublicKey(), {"sealed-jobs"}, "plant"));
  // Written by hand to show what the parser tolerates: a blank line, a comment, indentation, a
  // blank before the comma and a "\r\n" line end. The purposes still come out as "firmware" and
  // "records".
  Write(user / "lab.pub",
        "\n# the lab's key\n  purpose = firmware ,records\r\n" + platform::PublicKeyToPem(b.PublicKey()));
  Write(user / "notes.txt", "not a key");
  Write(user / "broken.pub", "purpose = sealed-jobs\n-----BEGIN PUBLIC KEY-----\nAAAA\n");
  // Holds the same valid key as plant.pub, but without a purpose it must not count as a second
  // entry for that key.
  Write(user / "nopurpose.pub", platform::PublicKeyToPem(a.PublicKey()));
  // The third folder does not exist; it adds neither a key nor a problem.
  const job::TrustStore store =
      job::LoadTrustedKeys({system.string(), user.string(), (dir.Path() / "none").string()});
  ASSERT_EQ(store.keys.size(), 2u);
  EXPECT_EQ(store.keys[0].id, job::KeyId(a.PublicKey()));
  EXPECT_EQ(store.keys[0].purposes, (std::vector<std::string>{"sealed-jobs"}));
  EXPECT_EQ(store.keys[0].file, (system / "plant.pub").string());
  EXPECT_EQ(store.keys[1].id, job::KeyId(b.PublicKey()));
  EXPECT_EQ(store.keys[1].purposes, (std::vector<std::string>{"firmware", "records"}));
  // notes.txt is not among them: a file without the .pub ending is passed over in silence.
  ASSERT_EQ(store.problems.size(), 2u);
  EXPECT_NE(store.problems[0].find("broken.pub"), std::string::npos);
  EXPECT_NE(store.problems[1].find("nopurpose.pub"), std::string::npos);
  EXPECT_EQ(store.Find(job::KeyId(a.PublicKey())).size(), 1u);
  EXPECT_EQ(job::KeyId(a.PublicKey()).size(), 32u);
}

TEST(TrustedKeys, AFileThatIsNoTrustedKeyIsNamedAndTrustsNothing) {
  const platform::Ed25519PrivateKey a = NewKey();
  const std::string pem = platform::PublicKeyToPem(a.PublicKey());
  // The first four texts end in a valid key, so their purpose lines alone can be at fault: given
  // twice, malformed, empty, or under an unknown word. The last has a good purpose and no key.
  const std::string bad[] = {
      "purpose = sealed-jobs\npurpose = firmware\n" + pem,
      "purpose = Sealed Jobs\n" + pem,
      "purpose =\n" + pem,
      "trust = sealed-jobs\n" + pem,
      "purpose = sealed-jobs\n",
  };
  for (const std::string& text : bad) {
    platform::Ed25519PublicKey key{};
    std::vector<std::string> purposes;
    std::string error;
    EXPECT_FALSE(job::ParseTrustedKeyFile(text, key, purposes, error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace ordevan::jobtest
