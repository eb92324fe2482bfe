#include "fixed_cases.h"

#include <csignal>

namespace velbrook::outcomes {
namespace {

// A quiet job: raw 4 MiB image onto a new .dsk, no options. Each case changes what it is about.
Job Case(std::string name, std::uint64_t seed) {
  Job job;
  job.Name = std::move(name);
  job.Seed = seed;
  return job;
}

}  // namespace

std::vector<Job> FixedCases() {
  std::vector<Job> cases;
  const auto add = [&](Job job) { cases.push_back(std::move(job)); };
  {
    // A downloaded zip holding os.img.xz: the card gets the disk, not the xz bytes.
    Job job = Case("zip-holding-xz-onto-card", 101);
    job.Source = SourceForm::ZipOfCompressed;
    job.SourceCodec = "xz";
    job.Target = TargetForm::BlankCard;
    job.Yes = true;
    job.ExpectExit = 0;
    add(job);
  }
  {
    // Ctrl+C during a bzip2 backup: the kept .part must read as cut to bzip2 -t.
    Job job = Case("stopped-bzip2-backup-part-reads-as-cut", 102);
    job.DiskSize = 8 * MiB;
    job.TargetExtension = ".dsk.bz2";
    job.Yes = true;
    job.Level = 9;
    job.Threads = 1;
    job.Signal = SIGINT;
    job.Stop = StopMoment::DuringCopy;
    job.StopAfterBytes = 0;
    job.ExpectExit = 128 + SIGINT;
    job.ExpectLineContaining = "The incomplete image is kept as out.dsk.bz2.part";
    add(job);
  }
  {
    // Restoring that .part: the source is cut, the job says so.
    Job job = Case("restore-of-stopped-bzip2-part-ends-early", 103);
    job.Source = SourceForm::Part;
    job.SourceCodec = "bz2";
    job.Yes = true;
    job.ExpectExit = 3;
    job.ExpectLineContaining = "Source damaged or truncated at offset";
    add(job);
  }
  {
    // A raw .part is an incomplete image: without a terminal and without --yes, refused.
    Job job = Case("raw-part-source-refused-without-yes", 104);
    job.Source = SourceForm::Part;
    job.SourceCodec = "dsk";
    job.ExpectExit = 1;
    add(job);
    job.Name = "raw-part-source-written-with-yes";
    job.Yes = true;
    job.ExpectExit = 0;
    add(job);
  }
  {
    // Ctrl+C while xz finishes a backup over an existing one: stopped, the old backup stays.
    Job job = Case("sigint-during-xz-finish-keeps-old-backup", 105);
    job.Source = SourceForm::LoopDisk;
    job.DiskSize = 3 * MiB;
    job.Target = TargetForm::ExistingImage;
    job.TargetExtension = ".dsk.xz";
    job.Yes = true;
    job.Level = 9;
    job.Threads = 1;
    job.Signal = SIGINT;
    job.Stop = StopMoment::DuringFinish;
    job.ExpectExit = 128 + SIGINT;
    job.ExpectLineContaining = "Stopped by the user";
    add(job);
    job.Name = "sigint-during-image-read-back-keeps-old-backup";
    job.Verify = true;
    job.Stop = StopMoment::DuringVerify;
    add(job);
  }
  {
    // A used card written over and stopped, or fed a cut image: no old partition table stays.
    Job job = Case("used-card-stopped-has-empty-first-sector", 106);
    job.DiskSize = 8 * MiB;
    // bzip2 decodes slowly enough on one thread for the signal to come during the copy.
    job.Source = SourceForm::ByTool;
    job.SourceCodec = "bz2";
    job.Threads = 1;
    job.Target = TargetForm::UsedCard;
    job.Yes = true;
    job.OverwritePartitioned = true;
    job.Signal = SIGINT;
    job.Stop = StopMoment::DuringCopy;
    job.StopAfterBytes = MiB;
    job.ExpectExit = 128 + SIGINT;
    add(job);
    job = Case("used-card-fed-cut-xz-has-empty-first-sector", 107);
    job.Source = SourceForm::Cut;
    job.SourceCodec = "xz";
    job.CutAt = 1000000;
    job.Target = TargetForm::UsedCard;
    job.Yes = true;
    job.OverwritePartitioned = true;
    job.ExpectExit = 3;
    add(job);
  }
  {
    // A bzip2 image, whose size nobody states, onto a smaller card: the card is not left
    // looking whole. A raw or xz image of known size is written as far as it goes, as accepted.
    Job job = Case("bzip2-onto-smaller-card-has-empty-first-sector", 108);
    job.DiskSize = 6 * MiB;
    job.Source = SourceForm::ByTool;
    job.SourceCodec = "bz2";
    job.Target = TargetForm::SmallerCard;
    job.CardSize = 4 * MiB;
    job.Yes = true;
    job.ExpectExit = 3;
    job.ExpectLineContaining = "Target full at offset";
    add(job);
    for (const char* codec : {"xz", "dsk"}) {
      job.Name = std::string(codec) + "-onto-smaller-card-filled-as-accepted";
      job.Source = std::string(codec) == "dsk" ? SourceForm::Raw : SourceForm::ByTool;
      job.SourceCodec = codec;
      job.ExpectCardFilled = true;
      add(job);
    }
    // Found by the checker: a disk with an unreadable range onto a smaller card, accepted. The
    // card is filled as far as it goes, the unreadable block as zeros.
    job = Case("bad-sector-disk-onto-smaller-card-filled-as-accepted", 115);
    job.Source = SourceForm::BadSectorDisk;
    job.BadReadAt = 2228224;
    job.Target = TargetForm::SmallerCard;
    job.CardSize = 3 * MiB;
    job.Yes = true;
    job.Threads = 2;
    job.ExpectExit = 3;
    job.ExpectLineContaining = "Target full at offset";
    add(job);
  }
  {
    // Bad input is refused at the start, with nothing created.
    const std::pair<const char*, SourceForm> sources[] = {
        {"folder-as-source-refused", SourceForm::Folder},
        {"dev-zero-as-source-refused", SourceForm::DevZero},
        {"text-named-dsk-gz-refused", SourceForm::TextAsImage}};
    for (const auto& [name, source] : sources) {
      Job job = Case(name, 109);
      job.Source = source;
      job.Yes = true;
      job.ExpectExit = 1;
      add(job);
    }
    const std::pair<const char*, TargetForm> targets[] = {
        {"new-folder-name-as-target-refused", TargetForm::NewFolderName},
        {"read-only-folder-as-target-refused", TargetForm::ReadOnlyFolder},
        {"mounted-card-as-target-refused", TargetForm::MountedCard}};
    for (const auto& [name, target] : targets) {
      Job job = Case(name, 110);
      job.Source = SourceForm::RawNoExtension;
      job.Target = target;
      job.Yes = true;
      job.OverwritePartitioned = true;
      job.ExpectExit = 1;
      add(job);
    }
  }
  {
    // A counterfeit card (stating 8 MiB, storing 2 MiB): verify fails and says where the
    // bytes went.
    Job job = Case("counterfeit-card-says-where-bytes-went", 111);
    job.DiskSize = 8 * MiB;
    job.Target = TargetForm::CounterfeitCard;
    job.CardSize = 8 * MiB;
    job.StoredSize = 2 * MiB;
    job.Yes = true;
    job.ExpectExit = 5;
    job.ExpectLineContaining = "what was written at offset";
    add(job);
  }
  {
    // SIGKILL while an image is saved over an older one: the old one or the complete new one.
    Job job = Case("sigkill-during-save-keeps-an-image", 112);
    job.DiskSize = 8 * MiB;
    job.Target = TargetForm::ExistingImage;
    job.TargetExtension = ".dsk.gz";
    job.Yes = true;
    job.Signal = SIGKILL;
    job.Stop = StopMoment::DuringCopy;
    job.StopAfterBytes = 0;
    add(job);
    job.Name = "sigkill-during-xz-finish-keeps-an-image";
    job.DiskSize = 3 * MiB;
    job.TargetExtension = ".dsk.xz";
    job.Level = 9;
    job.Threads = 1;
    job.Stop = StopMoment::DuringFinish;
    add(job);
    job.Name = "sigkill-during-raw-save-keeps-an-image";
    job.TargetExtension = ".dsk";
    job.Level = 0;
    job.Stop = StopMoment::DuringCopy;
    job.StopAfterBytes = 2 * MiB;
    add(job);
  }
  {
    // Found by the checker: a signal that came after the last block reached a card, while the
    // program finished, ended 128+N with a report that read as a complete copy. The status
    // follows how the job ended: stopped with its line, or complete with exit 0.
    Job job = Case("signal-after-last-block-onto-card-agrees-with-report", 113);
    job.Target = TargetForm::BlankCard;
    job.Verify = false;
    job.Signal = SIGHUP;
    job.Stop = StopMoment::DuringCopy;
    job.StopAfterBytes = job.DiskSize - 1;
    add(job);
  }
  {
    // Found by the checker: a compressed image left by a job whose source was cut reads as
    // complete to the standard tool.
    Job job = Case("cut-source-into-compressed-image-part-reads-as-cut", 114);
    job.Source = SourceForm::Cut;
    job.SourceCodec = "gz";
    job.CutAt = 1500000;
    job.TargetExtension = ".dsk.zz";
    job.ExpectExit = 3;
    add(job);
  }
  return cases;
}

}  // namespace velbrook::outcomes
