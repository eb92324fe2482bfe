/*
 * Judges one finished job by holding its exit status, the lines it printed and the bytes on its
 * target against each other, and returns one sentence for each disagreement. Report answers
 * questions about the printed lines, and Checker puts those answers beside the job, the fixture
 * and the run. The status and refusal checks run for every job; the image, card and pipe checks
 * run where the job has such a target. The checks share one list of failures and none stops the
 * others, so a single cause can show up as several sentences.
 */
#include "oracle.h"

#include <algorithm>
#include <csignal>
#include <cstring>

#include "tools.h"

namespace velbrook::outcomes {
namespace fs = std::filesystem;
namespace {

// The lines that say a job ended before its source did, or found the target wrong.
const char* const EndLinePrefixes[] = {"Stopped by the user",     "Source damaged or truncated at offset",
                                       "Source ended early at offset", "Source disk was removed at offset",
                                       "Target full at offset",   "Write failed at offset",
                                       "Could not finish writing the target"};

// Pointers handed out by Starting and EndLine point into Lines, so they are good only while the
// Report lives. Null means that no line matched.
class Report {
 public:
  explicit Report(const test::CliRun& run) : Lines(run.OutLines()) {}
  // Matches the whole line; text before or after it makes the answer false.
  bool Has(const std::string& line) const { return std::find(Lines.begin(), Lines.end(), line) != Lines.end(); }
  const std::string* Starting(const std::string& prefix) const {
    for (const auto& line : Lines)
      if (line.starts_with(prefix)) return &line;
    return nullptr;
  }
  bool Contains(const std::string& text) const {
    return std::any_of(Lines.begin(), Lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  // Goes by the order of the prefixes, not of the lines: when two end lines were printed, the one
  // whose prefix is listed first is returned.
  const std::string* EndLine() const {
    for (const char* prefix : EndLinePrefixes)
      if (const std::string* line = Starting(prefix)) return line;
    return nullptr;
  }
  // For the line "Copied Bytes: 512" and the prefix "Copied Bytes: " this gives "512", as text.
  // The callers compare it as text too, so nothing here has to parse a number.
  std::optional<std::string> After(const std::string& prefix) const {
    if (const std::string* line = Starting(prefix)) return line->substr(prefix.size());
    return std::nullopt;
  }

 private:
  std::vector<std::string> Lines;
};

// Fewer than 512 bytes give false, so a short read does not pass for an emptied sector.
bool IsZeroSector(const test::Bytes& bytes) {
  return bytes.size() >= 512 && std::all_of(bytes.begin(), bytes.begin() + 512, [](std::uint8_t b) { return b == 0; });
}

// The sizes are tested first because std::equal reads `length` bytes from both sides. A length of
// 0 is true for any input.
bool StartsWith(const test::Bytes& bytes, const test::Bytes& prefix, std::size_t length) {
  return bytes.size() >= length && prefix.size() >= length && std::equal(prefix.begin(), prefix.begin() + static_cast<long>(length), bytes.begin());
}

// Bytes of a copy with unreadable blocks: every byte that differs from the source is a zero.
bool DiffersOnlyByZeros(const test::Bytes& copy, const test::Bytes& content) {
  // The copy may be longer than the source, as a card often is; bytes past the source's end are
  // not compared.
  if (copy.size() < content.size()) return false;
  // With a source of 5 7 9, the copy 5 0 9 passes and 5 8 9 does not. It works one way only: a
  // non-zero byte where the source holds 0 is a difference too.
  for (std::size_t i = 0; i < content.size(); ++i)
    if (copy[i] != content[i] && copy[i] != 0) return false;
  return true;
}

// DecodeWithTool takes a file, so the bytes pass through one in the temporary folder. The file's
// name is fixed, so two calls must not overlap.
std::optional<test::Bytes> DecodeBytes(const test::Bytes& bytes) {
  const fs::path file = fs::temp_directory_path() / "pipe-bytes";
  test::writeFile(file, bytes);
  auto decoded = DecodeWithTool(file);
  fs::remove(file);
  return decoded;
}

std::string Sig(int signal) { return std::string("SIG") + sigabbrev_np(signal); }

// Keeps references to the job, the fixture and the run, so all three must outlive it. The report
// is parsed once, in the constructor, and each check reads from that.
class Checker {
 public:
  Checker(const Job& job, Fixture& fixture, const JobRun& run)
      : TheJob(job), TheFixture(fixture), Run(run), Said(run.Cli), Exit(run.Cli.ExitStatus) {}

  // Gathers failures from every check that applies instead of stopping at the first. A job that
  // hung or ran away is still held to the rest, since what it left on the target matters as well.
  std::vector<std::string> Check() {
    if (Run.Hung) Fail("the program did not end within the time allowed and was killed");
    if (Run.Runaway) Fail("the program wrote far more than the source holds and was killed");
    if (TheJob.ExpectExit && Exit != *TheJob.ExpectExit)
      Fail("exit " + std::to_string(Exit) + ", wanted " + std::to_string(*TheJob.ExpectExit));
    if (!TheJob.ExpectLineContaining.empty() && !Said.Contains(TheJob.ExpectLineContaining))
      Fail("no line of the report contains \"" + TheJob.ExpectLineContaining + "\"");
    CheckStatusAgainstReport();
    CheckRefusals();
    if (!TheFixture.ImagePath.empty()) CheckImage();
    if (!TheFixture.CardDevice.empty()) CheckCard();
    if (TheJob.Target == TargetForm::Pipe) CheckPipe();
    return Failures;
  }

 private:
  void Fail(const std::string& what) { Failures.push_back(what); }
  // SIGKILL cannot be caught, so such a job prints no closing report and cannot tidy up. The
  // checks below therefore allow it states that they refuse after other signals. Both the job's
  // signal and the status (128 + 9 = 137) must agree.
  bool Killed() const { return TheJob.Signal == SIGKILL && Exit == 128 + SIGKILL; }
  // Statuses 1 and 2 are held to mean that the job never started; CheckRefusals then demands that
  // nothing on the target or in the work folder changed.
  bool Refused() const { return Exit == 1 || Exit == 2; }
  bool AnsweredYesOnTerminal() const { return TheJob.Terminal && TheJob.Typed.starts_with("y"); }
  // The "Copied Bytes: " line stands for the whole closing report: if it is there, the job got as
  // far as reporting.
  bool Reported() const { return Said.Starting("Copied Bytes: ") != nullptr; }

  // Each exit status promises certain lines: 0 a report without any complaint, 3 the reason for
  // the early end, 4 the unreadable blocks, 5 the failed verification, and 128 + n that signal n
  // stopped the job.
  void CheckStatusAgainstReport() {
    const std::string exitText = "exit " + std::to_string(Exit);
    if (Exit == 0) {
      if (!Reported()) Fail("exit 0 without a report");
      if (const std::string* end = Said.EndLine()) Fail("exit 0, yet the report says \"" + *end + "\"");
      for (const char* prefix : {"Verify failed", "The incomplete image is kept", "Unreadable blocks"})
        if (const std::string* line = Said.Starting(prefix)) Fail("exit 0, yet the report says \"" + *line + "\"");
      if (TheFixture.SourceDamaged) Fail("exit 0 from a cut or stopped source, which cannot be copied whole");
      if (TheFixture.ContentKnown) {
        // A missing "Copied Bytes: " line was already reported above, so only a wrong count is
        // reported here.
        const auto copied = Said.After("Copied Bytes: ");
        if (copied && *copied != std::to_string(TheFixture.Content.size()))
          Fail("exit 0 with \"Copied Bytes: " + *copied + "\", the source holds " + std::to_string(TheFixture.Content.size()));
        if (TheJob.Sha256 && !Said.Has("SHA-256: " + Sha256Hex(TheFixture.Content)))
          Fail("exit 0 with --sha256, but no line \"SHA-256: " + Sha256Hex(TheFixture.Content) + "\"");
      }
    } else if (Exit == 3) {
      if (!Said.EndLine()) Fail("exit 3 without a line saying why the job ended early");
    } else if (Exit == 4) {
      if (!Said.Starting("Unreadable blocks written as zeros")) Fail("exit 4 without the unreadable blocks line");
    } else if (Exit == 5) {
      if (!Said.Starting("Verify failed")) Fail("exit 5 without a \"Verify failed\" line");
    } else if (Exit > 128 && Exit < 128 + 65) {
      // The branch covers 129 to 192, which is signals 1 to 64; exit 130, for instance, gives
      // signal 2, SIGINT.
      const int signal = Exit - 128;
      if (!Run.SignalSent || signal != TheJob.Signal) {
        // A signal status counts only if that very signal was sent to the program. The "stopped"
        // line is asked for only when there is a report, because a job stopped before it began
        // copying has none, and a job ended by SIGKILL cannot print one.
        Fail(exitText + " says stopped by " + Sig(signal) + ", which was not sent");
      } else if (signal != SIGKILL && Reported() && !Said.Has("Stopped by the user") &&
                 !Said.Has("Not verified: the verification was stopped by the user")) {
        Fail(exitText + " (stopped), yet the report has no \"Stopped by the user\" line");
      }
    } else if (!Refused()) {
      Fail("unexpected " + exitText);
    }
    // What is left after these exclusions is exit 3 and the unexpected statuses. An unexpected
    // status without a report thus yields two failures.
    if (Exit != 0 && Exit != 4 && Exit != 5 && !(Exit > 128) && !Refused() && !Reported())
      Fail(exitText + " without a report");
  }

  void CheckRefusals() {
    // A signal status without a report is taken as a stop before any writing. SIGKILL is left out,
    // since a killed job prints no report even when it was halfway through the copy.
    const bool stoppedBeforeStart = Exit > 128 && !Killed() && !Reported();
    // A signal may arrive before the program gets to refuse, so a signal status is accepted in
    // place of a refusal here and in the next two checks.
    if (TheFixture.BadInput && !Refused() && !(Exit > 128))
      Fail("bad input was not refused at the start (exit " + std::to_string(Exit) + ")");
    if (TheFixture.SourceIsRawPart && !TheJob.Yes && !AnsweredYesOnTerminal() && !Refused() && !(Exit > 128))
      Fail("the raw .part was written without the user being asked about an incomplete image");
    if (TheJob.Target == TargetForm::UsedCard && !TheJob.OverwritePartitioned && !AnsweredYesOnTerminal() &&
        !Refused() && !(Exit > 128))
      Fail("the partitioned card was written without --overwrite-partitioned or an answer");
    if (Refused() || stoppedBeforeStart) {
      // The listings were taken before and after the run. An entry whose text changed appears
      // twice in the message, as +new and as -old.
      if (Run.ListingBefore != Run.ListingAfter) {
        std::string changed;
        for (const auto& entry : Run.ListingAfter)
          if (std::find(Run.ListingBefore.begin(), Run.ListingBefore.end(), entry) == Run.ListingBefore.end())
            changed += " +" + entry;
        for (const auto& entry : Run.ListingBefore)
          if (std::find(Run.ListingAfter.begin(), Run.ListingAfter.end(), entry) == Run.ListingAfter.end())
            changed += " -" + entry;
        Fail("the job never started (exit " + std::to_string(Exit) + ") but the work folder changed:" + changed);
      }
      // The card is compared byte for byte over its whole length, since a job that never started
      // may not alter even one sector.
      if (!TheFixture.CardDevice.empty() && TheFixture.CardBytes() != TheFixture.CardBefore)
        Fail("the job never started (exit " + std::to_string(Exit) + ") but the card was written");
    }
  }

  // The report may name a file relative to the work folder, while this checker runs elsewhere;
  // absolute paths are used as they stand.
  fs::path InWorkDir(const std::string& path) const {
    const fs::path p(path);
    return p.is_absolute() ? p : TheFixture.WorkDir / p;
  }

  // Two names matter here: the final image and the same name with ".part" added. The final name
  // may hold a new image only after exit 0, 4 or 5, or after SIGKILL if that image is complete;
  // otherwise it must be as it was before the job.
  void CheckImage() {
    const fs::path& final = TheFixture.ImagePath;
    const fs::path part = final.string() + ".part";
    std::error_code ec;
    const bool finalThere = fs::exists(final, ec);
    const bool partThere = fs::exists(part, ec);
    const bool compressed = TheJob.TargetExtension != ".dsk";
    // With an image there beforehand, "old" means the same bytes; without one, it means that no
    // file has appeared.
    const bool finalIsOld = TheFixture.ImageBefore ? finalThere && test::readFile(final) == *TheFixture.ImageBefore : !finalThere;
    // A lambda, so that the external tool runs only in the branches that need it. It gives nothing
    // when the file is missing or the tool rejects it, and nothing never equals the source's
    // bytes, so both cases fail the comparisons below.
    const auto finalDecoded = [&] { return finalThere ? DecodeWithTool(final) : std::nullopt; };

    if (Exit == 0) {
      if (!finalThere) {
        Fail("exit 0 but " + final.filename().string() + " is not there");
      } else if (TheFixture.ContentKnown && finalDecoded() != TheFixture.Content) {
        Fail("exit 0 but " + final.filename().string() + " does not decode to the source's bytes");
      }
    } else if (Exit == 4) {
      const auto decoded = finalDecoded();
      if (!decoded || !DiffersOnlyByZeros(*decoded, TheFixture.Content))
        Fail("exit 4 but the image differs from the source in more than zeroed blocks");
    } else if (Exit == 5) {
      // The report says what was wrong; the bytes are not the user's to trust.
    } else if (Killed()) {
      // The kill can land on either side of the moment the image gets its final name, so both
      // states pass. A partly written file under the final name does not.
      if (!finalIsOld && !(TheFixture.ContentKnown && finalDecoded() == TheFixture.Content))
        Fail("after SIGKILL " + final.filename().string() + " is neither the old image nor the complete new one");
    } else if (!finalIsOld) {
      Fail("exit " + std::to_string(Exit) + " (not copied), yet " + final.filename().string() +
           (TheFixture.ImageBefore ? " no longer holds the old image" : " was created"));
    }

    if (Killed()) return;  // no report: nothing to hold a .part against
    const std::string* kept = Said.Starting("The incomplete image is kept as ");
    const std::string* keptFailed = Said.Starting("The image that failed verification is kept as ");
    if (kept || keptFailed) {
      const std::string& line = kept ? *kept : *keptFailed;
      // The 9 is the length of " kept as ", which both sentences contain; the rest of the line is
      // the file name. The search takes the first match, so a name that contains those words
      // itself is still read whole.
      const fs::path named = InWorkDir(line.substr(line.find(" kept as ") + 9));
      if (!fs::exists(named, ec)) Fail("the report says \"" + line + "\" but there is no such file");
      else if (kept && compressed && ToolFindsWhole(named))
        Fail("the incomplete image " + named.filename().string() + " reads as complete to " +
             CodecTool(CodecOfContent(named)) + ": a reader cannot tell it was cut");
    } else if (partThere) {
      // Reached when no line says that a file was kept. This holds after exit 0 as well: a
      // leftover .part must be announced or gone.
      Fail(part.filename().string() + " is left, but the report does not say it is kept");
    }
  }

  // Sorts the card into states (untouched, first sector empty, complete, all but the first block
  // written) and decides by exit status which of them are acceptable.
  void CheckCard() {
    const test::Bytes bytes = TheFixture.CardBytes();
    const test::Bytes& content = TheFixture.Content;
    // The number of bytes that source and card can have in common; comparisons on a card smaller
    // than the source stop here.
    const std::size_t fits = std::min(content.size(), bytes.size());
    // An unreadable source block reaches the card as zeros (the report lists it; a killed job
    // leaves no report, so a source with bad sectors is enough then).
    const bool zerosAllowed = Said.Starting("Unreadable blocks written as zeros") ||
                              (Killed() && TheJob.Source == SourceForm::BadSectorDisk);
    // Compares the half-open range [from, to) and checks no bounds, so `to` must not exceed either
    // size. The callers test the sizes first in the same && chain, and that order must stay.
    const auto holds = [&](std::size_t from, std::size_t to) {
      const test::Bytes on(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
      const test::Bytes of(content.begin() + static_cast<long>(from), content.begin() + static_cast<long>(to));
      return on == of || (zerosAllowed && DiffersOnlyByZeros(on, of));
    };
    // Complete: every source byte is on the card.
    const bool complete = TheFixture.ContentKnown && content.size() <= bytes.size() && holds(0, content.size());
    // The first 1 MiB block is written last: a job killed while it wrote that block has every
    // other block of the source (as far as the card holds it) in place. On a card of one block
    // (a smaller card the user accepted) that block is all the job ever writes.
    constexpr std::size_t FirstBlock = 1048576;
    // With `fits` at exactly 1048576 the range is empty and counts as equal, which is the
    // one-block card described above. Below that, the size test fails before holds() could get a
    // range that runs backwards.
    const bool killedWritingTheFirstBlock = Killed() && TheFixture.ContentKnown && fits >= FirstBlock && holds(FirstBlock, fits);
    const bool untouched = bytes == TheFixture.CardBefore;
    if (TheJob.Target == TargetForm::CounterfeitCard) {
      // Only a read-back can find such a card out: the user who turned it off is told nothing.
      if (Exit == 0 && TheJob.Verify != std::optional<bool>(false)) Fail("exit 0 on a card that stores less than it states");
      return;
    }
    if (TheJob.ExpectCardFilled && !StartsWith(bytes, content, fits))
      Fail("the smaller card the user accepted does not hold the source's first bytes");
    // For a job that ended early, the last branch accepts an untouched card, an empty first
    // sector, a complete copy, or a kill during the first block. Anything else could pass for a
    // usable disk although the copy is unfinished.
    if (Exit == 0) {
      if (!complete) Fail("exit 0 but the card does not hold the source's bytes");
    } else if (Exit == 4) {
      if (!DiffersOnlyByZeros(test::Bytes(bytes.begin(), bytes.begin() + static_cast<long>(fits)),
                              test::Bytes(content.begin(), content.begin() + static_cast<long>(fits))))
        Fail("exit 4 but the card differs from the source in more than zeroed blocks");
    } else if (Exit == 5 || Refused()) {
      // Refusals are checked above; a failed verify says what is wrong.
    } else if (!untouched && !IsZeroSector(bytes) && !complete && !killedWritingTheFirstBlock) {
      // A user who said yes to a smaller card, told the source's size (or a size the source
      // reaches at least, as a gzip trailer gives), gets it filled.
      const auto sourceBytes = Said.After("Source Bytes: ");
      // The last four bytes of a gzip file state its size (a cut or damaged one's too, wrongly).
      const bool gzipTrailer = (TheJob.Source == SourceForm::ByProgram || TheJob.Source == SourceForm::ByTool ||
                                TheJob.Source == SourceForm::Cut || TheJob.Source == SourceForm::Corrupted) &&
                               TheJob.SourceCodec == "gz";
      const bool sizeKnown = (sourceBytes && *sourceBytes != "Unknown") || gzipTrailer;
      // (A corrupted source decodes to bytes of its own up to where its damage shows, so the
      // card holds those, not the disk's.)
      const bool bytesKnown = TheFixture.ContentKnown && TheJob.Source != SourceForm::Corrupted;
      // (Unreadable source blocks the report lists reach it as zeros.)
      const bool filledAsAccepted = TheJob.Target == TargetForm::SmallerCard && sizeKnown &&
                                    Said.Starting("Target full at offset") && (!bytesKnown || holds(0, fits));
      // The exception needs every part: a smaller card, a size known beforehand and the "Target
      // full" line. The bytes are compared only where it is known what they should be.
      if (!filledAsAccepted) {
        // Affects only the wording of the failure: the same 512 bytes as before the job mean that
        // the old table survived.
        const bool oldTable = TheFixture.CardBefore.size() >= 512 &&
                              std::equal(bytes.begin(), bytes.begin() + 512, TheFixture.CardBefore.begin());
        Fail("exit " + std::to_string(Exit) + " (not completely written), yet the card's first sector is not empty" +
             (oldTable ? " (the old partition table stays)" : " (it holds the first bytes written)"));
      }
    }
  }

  // Only exit 0 promises complete output, so a stream cut short by any other status is not judged.
  void CheckPipe() {
    const test::Bytes bytes = TheFixture.PipeBytes();
    if (Exit == 0 && TheFixture.ContentKnown && DecodeBytes(bytes) != TheFixture.Content)
      Fail("exit 0 but the bytes through the pipe do not decode to the source's bytes");
  }

  const Job& TheJob;
  Fixture& TheFixture;
  const JobRun& Run;
  Report Said;
  int Exit;
  std::vector<std::string> Failures;
};

}  // namespace

// The Checker lives just for this call, so its references need not last beyond it.
std::vector<std::string> CheckOutcome(const Job& job, Fixture& fixture, const JobRun& run) {
  return Checker(job, fixture, run).Check();
}

}  // namespace velbrook::outcomes
