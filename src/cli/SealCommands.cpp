/*
 * Carries out the three commands around sealed jobs: keygen makes a signing key pair, seal packs a
 * job file and its data files into a signed package, and verify checks such a package.
 * RunSealCommand picks the command from the first argument, and each command parses its own
 * options with CLI11, works from start to end and returns the exit code. The public file from
 * keygen goes into a trusted-key folder, the private one signs in seal, and verify checks the
 * signature against those folders. Passphrases and private key text are held in buffers that are
 * wiped after use, and the order of the steps around them matters.
 */
#include "cli/SealCommands.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "access/Secret.h"
#include "config/UsageError.h"
#include "job/FileBytes.h"
#include "job/JobFile.h"
#include "job/JobPaths.h"
#include "job/SealedJob.h"
#include "job/StepTable.h"
#include "job/TrustedKeys.h"
#include "platform/ConsoleEcho.h"
#include "platform/FileCalls.h"
#include "platform/Paths.h"
#include "platform/ReplacementFile.h"
#include "platform/Terminal.h"
#include "station/ExitCodes.h"
#include "station/Signals.h"

namespace ordevan::cli {
namespace {

namespace fs = std::filesystem;

using job::IsFileArgument;
using job::ParseJobText;
using job::ParseSteps;
using job::Step;
using station::InstallStopSignals;
using station::kExitFailed;
using station::kExitOk;
using station::kExitSignalBase;
using station::kExitUsage;
using station::StopSignal;
using station::TerminalChanged;
using station::TerminalRestored;

// Also the room each Secret reserves, so a larger limit here grows both together.
constexpr std::size_t kMaxPassphrase = 1024;
constexpr uint64_t kMaxKeyFile = 64 * 1024;

// Hands the code back so that a caller can report and return in one statement.
int Fail(int code, const std::string& what) {
  std::cerr << "ordevan-cli: " << what << "\n";
  return code;
}

// A secret wiped when it goes.
struct Secret {
  std::string text;
  // ReadSecretLine adds at most kMaxPassphrase characters, so the string does not outgrow this
  // room. If it did, it would move to a new buffer and the old one would be freed with the
  // passphrase still in it, out of reach of the destructor.
  Secret() { text.reserve(kMaxPassphrase + 1); }
  ~Secret() { WipeSecret(text); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
};

enum class LineGot { kLine, kEmpty, kTooLong, kError, kStopped };

// One line from `fd`, a byte at a time, without its line end. A signal that sets `stop` ends
// the wait.
LineGot ReadSecretLine(int fd, std::string& line, const std::atomic<bool>* stop = nullptr) {
  line.clear();
  uint8_t byte[1] = {0};
  for (;;) {
    const long long n = platform::ReadFd(fd, byte, 1);
    if (n < 0 && errno == EINTR) {
      // The flag is looked at only when a signal breaks into the read. A signal that does not set
      // it lets the reading go on.
      if (stop && stop->load()) return LineGot::kStopped;
      continue;
    }
    if (n < 0) return LineGot::kError;
    // The end of the file ends the line too, so a passphrase file without a final line end works.
    if (n == 0 || byte[0] == '\n') break;
    if (line.size() == kMaxPassphrase) {
      WipeBytes(byte);
      return LineGot::kTooLong;
    }
    line.push_back(char(byte[0]));
  }
  WipeBytes(byte);
  // Taken off before the test for empty, so a line of only CR LF counts as no passphrase.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.empty() ? LineGot::kEmpty : LineGot::kLine;
}

// The passphrase from the first line of `file`, else asked on the terminal without echo
// (twice when `confirm`). False with the reason.
bool TakePassphrase(const std::optional<std::string>& file, bool confirm, Secret& out,
                    std::string& error) {
  // Called only when no line was had, so what is left after the three named cases is a read error.
  auto explain = [&](LineGot got, const std::string& where) {
    error = got == LineGot::kTooLong ? where + " holds a passphrase longer than " +
                                           std::to_string(kMaxPassphrase) + " characters"
            : got == LineGot::kEmpty   ? "no passphrase in " + where
            : got == LineGot::kStopped ? std::string("stopped at the passphrase prompt")
                                       : "cannot read " + where;
  };
  // A file given settles it: if it cannot be used, the terminal is not asked instead. `confirm`
  // plays no part here, as there is no typing to get wrong.
  if (file) {
    const int fd = platform::OpenFd(*file, platform::kOpenRead | platform::kOpenNoWait);
    if (fd < 0) {
      error = "cannot read the passphrase file " + *file;
      return false;
    }
    const LineGot got = ReadSecretLine(fd, out.text);
    platform::CloseFd(fd);
    if (got != LineGot::kLine) explain(got, "the passphrase file " + *file);
    return got == LineGot::kLine;
  }
  platform::TerminalFds terminal = platform::OpenTerminal();
  if (terminal.input < 0) {
    error = "no passphrase: no terminal to ask on (give --passphrase-file)";
    return false;
  }
  // Ctrl+C at the prompt ends it with the terminal's echo put back.
  static std::atomic<bool> stop{false};
  InstallStopSignals(stop);
  Secret again;
  bool ok = true;
  // One round, or two with `confirm`. The first fills `out`, the second `again`, and a failed
  // round ends the loop, so the second question is not asked after a failed first.
  for (int round = 0; ok && round < (confirm ? 2 : 1); ++round) {
    platform::EchoOff quiet(platform::TerminalHandleOf(terminal.input));
    if (quiet.IsTerminal()) {
      // The saved settings are registered before echo goes off, so that a signal in between can
      // already put them back.
      TerminalChanged(quiet.Saved());
      quiet.SwitchOff();
    }
    const std::string prompt = round == 0 ? "Passphrase of the key: " : "The passphrase again: ";
    platform::WriteFd(terminal.output, prompt.data(), prompt.size());
    const LineGot got = ReadSecretLine(terminal.input, round == 0 ? out.text : again.text, &stop);
    quiet.Restore();
    TerminalRestored();
    platform::WriteFd(terminal.output, "\n", 1);
    if (got != LineGot::kLine) {
      explain(got, "the answer");
      ok = false;
    }
  }
  platform::CloseTerminal(terminal);
  if (ok && confirm && out.text != again.text) {
    error = "the two passphrases differ";
    ok = false;
  }
  return ok;
}

// A new file under `path` that appears whole or not at all, and never over a file already
// there: written beside it, then linked to its name.
bool WriteNewFile(const std::string& path, std::string_view text, int mode, std::string& error) {
  std::string temp;
  // The temporary file lies beside the target because a hard link cannot cross file systems.
  const int fd = platform::CreateFileBeside(path, temp, mode);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::generic_category().message(errno);
    return false;
  }
  bool ok = true;
  int code = 0;
  // One write may take only part of the text, so `at` moves on by what was taken. With 100 bytes
  // to write and 60 taken, the next round writes the remaining 40. A write that takes nothing
  // counts as a failure, or the loop could go on forever.
  for (std::size_t at = 0; ok && at < text.size();) {
    const long long n = platform::WriteFd(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      code = errno;
      ok = false;
      break;
    }
    at += std::size_t(n);
  }
  // Synced before the link is made, so the final name does not appear for content that is not yet
  // on disk.
  if (ok && !platform::SyncFd(fd)) code = errno, ok = false;
  // The file is closed on a failure too, but `code` then keeps the first error, which is the one
  // worth telling.
  if (platform::CloseFd(fd) != 0 && ok) code = errno, ok = false;
  std::error_code ec;
  if (ok) {
    // Exactly this mode, whatever the umask left.
    fs::permissions(platform::PathFromUtf8(temp), fs::perms(mode), fs::perm_options::replace, ec);
    // Linking fails when the name is taken, even if the file appeared after an earlier check. A
    // rename would replace it on POSIX systems.
    if (!ec) fs::create_hard_link(platform::PathFromUtf8(temp), platform::PathFromUtf8(path), ec);
    if (ec) code = ec.value(), ok = false;
  }
  // Right in both cases: after a successful link the content lives on under its final name, after
  // a failure nothing is left over.
  platform::RemoveFile(temp);
  if (!ok) {
    // A failure that left no error number is told as an input/output error instead of as success.
    error = "cannot write " + path + ": " + std::generic_category().message(code != 0 ? code : EIO);
    return false;
  }
  // Makes the new directory entry itself last through a power loss. The file is complete by now,
  // so the result is not checked.
  platform::SyncDirectory(platform::Utf8FromPath(platform::PathFromUtf8(path).parent_path()));
  return true;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // The link itself is looked at, not its target, so a dangling symbolic link counts as there. So
  // does a path that cannot be examined: only a clear "not found" lets keygen go on.
  return fs::symlink_status(platform::PathFromUtf8(path), ec).type() != fs::file_type::not_found;
}

std::string NowText() { return job::UtcTimeText(int64_t(std::time(nullptr))); }

CLI::Validator UtcTimeCheck() {
  return CLI::Validator(
      [](const std::string& v) -> std::string {
        // CLI11 takes an empty text as valid and anything else as the error to show.
        return job::ParseUtcTime(v) ? "" : "expected a UTC time: YYYY-MM-DDTHH:MM:SSZ";
      },
      "UTC", "");
}

int RunKeygen(int argc, char** argv) {
  CLI::App app{"Makes an Ed25519 key pair for sealing jobs: NAME.pem, the private key (mode "
               "0600; encrypted with a passphrase unless --no-passphrase), and NAME.pub, the "
               "public key for the stations' trusted-key folders.",
               "ordevan-cli keygen"};
  std::string base;
  std::optional<std::string> passphraseFile, comment;
  bool noPassphrase = false;
  app.add_option("-o,--output", base, "NAME: writes NAME.pem and NAME.pub")->required();
  CLI::Option* none = app.add_flag("--no-passphrase", noPassphrase,
                                   "store the private key unencrypted (for a key kept safe "
                                   "otherwise)");
  app.add_option("--passphrase-file", passphraseFile,
                 "the passphrase is the first line of FILE (else it is asked twice on the "
                 "terminal)")
      ->type_name("FILE")
      ->excludes(none);
  app.add_option("--comment", comment, "a comment for NAME.pub (who holds the key)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return TellParseError(app, e, app.get_name(), std::cerr);
  }
  // Both "-o line1" and "-o line1.pem" give line1.pem and line1.pub.
  if (base.ends_with(".pem")) base.resize(base.size() - 4);
  const std::string privatePath = base + ".pem", publicPath = base + ".pub";
  // Both names are checked before the passphrase is asked or a key made. WriteNewFile would refuse
  // a taken name as well, but only after all that.
  for (const std::string& path : {privatePath, publicPath}) {
    if (Exists(path)) return Fail(kExitUsage, path + " exists already; nothing was written");
  }
  if (comment && (comment->size() > 200 ||
                  comment->find_first_of("\r\n") != std::string::npos)) {
    return Fail(kExitUsage, "--comment: one line of at most 200 characters");
  }
  std::string error;
  Secret passphrase;
  if (!noPassphrase && !TakePassphrase(passphraseFile, true, passphrase, error)) {
    // A signal at the prompt exits as the signal: SIGINT, number 2, gives kExitSignalBase + 2.
    // Other reasons, such as two passphrases that differ, are usage errors.
    return Fail(StopSignal() ? kExitSignalBase + StopSignal() : kExitUsage, error);
  }
  auto key = platform::Ed25519PrivateKey::Generate(error);
  if (!key) return Fail(kExitFailed, error);
  // A null passphrase asks for the key unencrypted, which happens only with --no-passphrase.
  auto pem = key->ToPem(noPassphrase ? nullptr : &passphrase.text, error);
  if (!pem) return Fail(kExitFailed, error);
  const bool written = WriteNewFile(privatePath, *pem, 0600, error);
  // Wiped before the result is looked at, so the text goes on the failing way as well.
  WipeSecret(*pem);
  if (!written) return Fail(kExitFailed, error);
  const std::string id = job::KeyId(key->PublicKey());
  const std::string text = job::TrustedKeyFileText(
      key->PublicKey(), {std::string(job::kSealedJobsPurpose)},
      comment.value_or("ordevan sealed-job key made " + NowText()));
  if (!WriteNewFile(publicPath, text, 0644, error)) {
    // Half a pair must not stay behind: without the .pub file the key is of no use to a station,
    // and the leftover .pem would make the next try with this name fail.
    platform::RemoveFile(privatePath);
    return Fail(kExitFailed, error);
  }
  std::cout << privatePath << ": the private key" << (noPassphrase ? " (not encrypted)" : "")
            << ": keep it secret\n"
            << publicPath << ": the public key " << id
            << ": put it into the stations' trusted-key folder\n";
  // Output that cannot be written turns the exit code into a failure, though both files exist by
  // then.
  return std::cout.flush() ? kExitOk : kExitFailed;
}

int RunSeal(int argc, char** argv, const char* version) {
  CLI::App app{"Seals a job file and every data file its steps name into one signed package "
               "that stations verify before they run it.",
               "ordevan-cli seal"};
  std::string jobPath, keyPath, outPath;
  std::optional<std::string> notBefore, notAfter, passphraseFile;
  std::optional<uint64_t> quota;
  app.add_option("--job", jobPath, "the job file")->required()->type_name("FILE");
  app.add_option("--key", keyPath, "the private key (PEM), as keygen makes it")
      ->required()
      ->type_name("KEY.pem");
  app.add_option("-o,--output", outPath, "the package to write")->required()->type_name("NAME.ojob");
  app.add_option("--not-before", notBefore, "the job runs from this time on")
      ->type_name("YYYY-MM-DDTHH:MM:SSZ")
      ->check(UtcTimeCheck());
  app.add_option("--not-after", notAfter, "the job runs until this time")
      ->type_name("YYYY-MM-DDTHH:MM:SSZ")
      ->check(UtcTimeCheck());
  // Zero is refused while parsing; a job without a limit is one sealed without --quota.
  app.add_option("--quota", quota, "the job programs at most N passing parts")
      ->type_name("N")
      ->check(CLI::Range(uint64_t(1), job::kMaxQuota));
  app.add_option("--passphrase-file", passphraseFile,
                 "the key's passphrase is the first line of FILE (else it is asked on the "
                 "terminal)")
      ->type_name("FILE");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return TellParseError(app, e, app.get_name(), std::cerr);
  }
  std::string error;
  std::vector<uint8_t> jobText;
  // The job file, its data files and the key are each read with a size limit, so a wrong path to
  // something huge is refused and not loaded.
  if (job::ReadFileBytes(jobPath, job::kMaxJobFileBytes, jobText, error) != job::FileRead::kRead) {
    return Fail(kExitUsage, "cannot read the job file " + error);
  }
  const fs::path jobFile = platform::PathFromUtf8(jobPath);
  const std::string jobName = platform::Utf8FromPath(jobFile.filename());
  // The steps as written: the names the package stores are the names the job's lines give.
  std::vector<std::string> tokens;
  const std::string_view text(reinterpret_cast<const char*>(jobText.data()), jobText.size());
  if (!ParseJobText(text, jobPath, tokens, error)) return Fail(kExitUsage, error);
  std::vector<Step> steps;
  if (!ParseSteps(tokens, steps, error)) return Fail(kExitUsage, "job file " + jobPath + ": " + error);

  std::vector<std::string> names;
  std::vector<std::vector<uint8_t>> contents;
  for (const Step& step : steps) {
    for (std::size_t i = 0; i < step.args.size(); ++i) {
      if (!IsFileArgument(*step.spec, i)) continue;
      const std::string& written = step.args[i];
      // The name from here on is the one the package stores. A name that cannot be stored ends the
      // command before the passphrase is asked.
      const auto name = job::PackageFileName(written);
      if (!name) {
        return Fail(kExitUsage, "job file " + jobPath + ": " + std::string(step.spec->name) +
                                    " " + written +
                                    ": a sealed job carries its data files under the job's "
                                    "folder; name them from there, without \"..\"");
      }
      // A file that several steps name is stored once. Two steps that both open fw.hex give one
      // entry, compared by the name in the package.
      if (std::find(names.begin(), names.end(), *name) != names.end()) continue;
      // Found from the job file's folder, not the working directory: for jobs/a.job a step that
      // opens fw/x.hex reads jobs/fw/x.hex.
      const std::string path =
          platform::Utf8FromPath(jobFile.parent_path() / platform::PathFromUtf8(*name));
      std::vector<uint8_t> bytes;
      if (job::ReadFileBytes(path, job::kMaxPackageFileBytes, bytes, error) !=
          job::FileRead::kRead) {
        return Fail(kExitUsage, "cannot read the data file " + error);
      }
      // names[i] and contents[i] belong together; both grow only here, after the file was read.
      names.push_back(*name);
      contents.push_back(std::move(bytes));
    }
  }

  std::vector<uint8_t> keyText;
  // The key comes after the job and its data, so a mistake in those is told before a passphrase
  // has to be typed.
  if (job::ReadFileBytes(keyPath, kMaxKeyFile, keyText, error) != job::FileRead::kRead) {
    return Fail(kExitUsage, "cannot read the key " + error);
  }
  const std::string_view pem(reinterpret_cast<const char*>(keyText.data()), keyText.size());
  Secret passphrase;
  // An unencrypted key asks for nothing, and a --passphrase-file given with it is not opened.
  const bool encrypted = platform::PemNeedsPassphrase(pem);
  if (encrypted && !TakePassphrase(passphraseFile, false, passphrase, error)) {
    WipeBytes(keyText);
    return Fail(StopSignal() ? kExitSignalBase + StopSignal() : kExitUsage, error);
  }
  auto key = platform::Ed25519PrivateKey::FromPem(pem, encrypted ? &passphrase.text : nullptr, error);
  // `pem` only points into keyText, so the wipe has to wait until the key is parsed. It comes
  // before the test of the result to cover a refused key too.
  WipeBytes(keyText);
  if (!key) return Fail(kExitUsage, keyPath + ": " + error);

  job::SealRequest request;
  request.jobName = jobName;
  request.jobText = jobText;
  for (std::size_t i = 0; i < names.size(); ++i) request.files.push_back({names[i], contents[i]});
  request.consoleVersion = version;
  request.sealedAt = int64_t(std::time(nullptr));
  // The text already passed UtcTimeCheck, so it parses here.
  if (notBefore) request.notBefore = job::ParseUtcTime(*notBefore);
  if (notAfter) request.notAfter = job::ParseUtcTime(*notAfter);
  request.quota = quota;
  const std::vector<uint8_t> package = job::SealJob(request, *key, error);
  // An empty package means the request was refused, with the reason in `error`; the output file is
  // not touched then.
  if (package.empty()) return Fail(kExitUsage, error);
  int code = 0;
  // Replaces a package already there, unlike keygen, which refuses to: a package can be sealed
  // again from its sources, a lost private key cannot be made again.
  if (!platform::ReplaceFileContents(outPath, package, platform::Durability::kSynced, code, error)) {
    return Fail(kExitFailed, "cannot write " + outPath + ": " + error);
  }
  std::cout << outPath << ": " << jobName << " and " << names.size() << " data file"
            << (names.size() == 1 ? "" : "s") << ", signed by " << job::KeyId(key->PublicKey())
            << "\n";
  // Only a note: the package is written and the exit code stays 0.
  if (request.notAfter && *request.notAfter < request.sealedAt) {
    std::cout << "note: its time ran out at " << *notAfter << ": no station runs it\n";
  }
  return std::cout.flush() ? kExitOk : kExitFailed;
}

int RunVerify(int argc, char** argv) {
  CLI::App app{"Checks a sealed job as a station does before it runs it: the package's form, "
               "the signature against the trusted keys, every file's SHA-256 and the time "
               "window. Exit code 0 when it holds, 2 when it is refused.",
               "ordevan-cli verify"};
  std::string packagePath;
  app.add_option("package", packagePath, "the sealed job")->required()->type_name("NAME.ojob");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return TellParseError(app, e, app.get_name(), std::cerr);
  }
  // The folders are the default ones and cannot be chosen by an option, so the answer depends on
  // the keys installed on this machine.
  const job::TrustStore trust = job::LoadTrustedKeys(job::DefaultTrustedKeyFolders());
  const int64_t now = int64_t(std::time(nullptr));
  const job::SealedJobRead read = job::ReadSealedJob(packagePath, trust, now);
  // Without a job there is a refusal to read, and its reason is printed. This is the exit code 2
  // that the command's help promises.
  if (!read.job) return Fail(kExitUsage, packagePath + ": refused: " + read.refusal->why);
  const job::SealedJob& sealed = *read.job;
  const job::Manifest& m = sealed.ManifestOf();
  std::cout << packagePath << ": a sealed job that holds\n"
            << "  job: " << m.job.name << " (" << m.job.size << " bytes)\n";
  for (const job::ManifestFile& f : m.files) {
    std::cout << "  data file: " << f.name << " (" << f.size << " bytes, SHA-256 "
              << job::HexText(f.sha256) << ")\n";
  }
  // The "valid" line has four forms: "from A until B" with both times, "from A on" with only the
  // first, "until B" with only the second, and "always" with neither.
  std::cout << "  signer: " << m.signer << " (" << sealed.SignerKeyFile() << ")\n"
            << "  package SHA-256: " << sealed.PackageSha256Hex() << "\n"
            << "  sealed: " << job::UtcTimeText(m.sealedAt) << " by console " << m.consoleVersion
            << "\n"
            << "  valid: "
            << (m.notBefore ? "from " + job::UtcTimeText(*m.notBefore) + " " : std::string())
            << (m.notAfter ? "until " + job::UtcTimeText(*m.notAfter)
                           : std::string(m.notBefore ? "on" : "always"))
            << "\n"
            << "  quota: " << (m.quota ? std::to_string(*m.quota) + " passing parts" : "none")
            << "\n";
  return std::cout.flush() ? kExitOk : kExitFailed;
}

}  // namespace

// Nothing is returned when the first argument is none of the three commands, so the caller can go
// on with its own parsing. The command has to come first: with an option before it, it is not
// recognised.
std::optional<int> RunSealCommand(int argc, char** argv, const char* version) {
  if (argc < 2) return std::nullopt;
  const std::string_view command = argv[1];
  // Shifted by one so that the command's name stands where the parser expects the program's.
  // "ordevan-cli seal --job a.job" has 4 arguments, and RunSeal gets 3, beginning with "seal".
  if (command == "keygen") return RunKeygen(argc - 1, argv + 1);
  if (command == "seal") return RunSeal(argc - 1, argv + 1, version);
  if (command == "verify") return RunVerify(argc - 1, argv + 1);
  return std::nullopt;
}

// Written by hand, not taken from the parsers above, so an option added to seal has to be added
// here as well. The caller gets a string literal and has nothing to free.
const char* SealCommandsHelp() {
  // Two blanks at least between a usage and its text: help2man tells them apart by that.
  return "Sealed jobs (each command's --help tells more):\n"
         "  keygen -o NAME  a signing key: NAME.pem (private, mode 0600) and NAME.pub\n"
         "  seal --job FILE --key NAME.pem -o JOB.ojob  the job and its data files, signed\n"
         "  seal's options  --not-before T, --not-after T (UTC: YYYY-MM-DDTHH:MM:SSZ), --quota N\n"
         "  verify JOB.ojob  check a package as a station does: 0 it holds, 2 refused\n"
         "  The trusted keys are the NAME.pub files in the folder trusted-keys beside the\n"
         "  system's and beside the user's configuration file (see Files).\n"
         "\n";
}

}  // namespace ordevan::cli
