#include "engine/formats/zip_entry_form.h"

#include <boost/iostreams/filtering_stream.hpp>
#include <cerrno>
#include <exception>
#include <fstream>
#include <vector>

#include "engine/formats/decoding_filter.h"
#include "engine/formats/source_reading.h"
#include "engine/base/text_encoding.h"
#include "engine/formats/zip_archive.h"

namespace velbrook {
namespace {
namespace io = boost::iostreams;

// Up to ImageFormProbeSize bytes from the front of `chain`; the filters report damage in their
// SourceReading instead of throwing, so only the stream library's own failures land here.
std::vector<unsigned char> ReadHead(io::filtering_istream& chain) {
  std::vector<unsigned char> head(ImageFormProbeSize);
  std::size_t got = 0;
  try {
    chain.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    got = static_cast<std::size_t>(chain.gcount());
  } catch (const std::exception&) {
  }
  head.resize(got);
  return head;
}

std::wstring Described(ImageForm form) {
  return form == ImageForm::Zip ? std::wstring(L"a zip archive") : ImageFormName(form) + L" data";
}

}  // namespace

ZipEntryForm ProbeZipEntryForm(const std::wstring& archivePath, const std::wstring& entryName) {
  ZipEntryForm forms;
  std::ifstream file(NativePath(archivePath), std::ios::in | std::ios::binary);
  if (!file.is_open()) {
    forms.Error = SystemErrorText(errno != 0 ? errno : EIO);
    return forms;
  }
  SourceReading entryReading;
  std::vector<unsigned char> head;
  {
    io::filtering_istream chain;
    chain.push(ZipEntryFilter(entryName, entryReading));
    chain.push(file);
    head = ReadHead(chain);
  }
  if (head.empty() && entryReading.Damaged()) {
    forms.Error = entryReading.DamageText;
    return forms;
  }
  forms.Form = DetectImageForm(head.data(), head.size());
  const CompressionKind kind = DecompressorOfForm(forms.Form);
  if (kind == CompressionKind::None) return forms;

  file.clear();
  file.seekg(0);
  SourceReading decodedReading;
  entryReading.Reset();
  try {
    io::filtering_istream chain;
    chain.push(DecodingFilter(kind, decodedReading, 1));
    chain.push(ZipEntryFilter(entryName, entryReading));
    chain.push(file);
    head = ReadHead(chain);
  } catch (const std::exception&) {
    // The decoder could not be set up (out of memory): the start's open phase says so.
    head.clear();
  }
  // Damaged data is found and reported when it is copied, as for a compressed file.
  forms.Inner = DetectImageForm(head.data(), head.size());
  return forms;
}

std::wstring NestedEntryRefusal(const std::wstring& entryName, const ZipEntryForm& forms) {
  if (forms.Form == ImageForm::Zip) {
    return L"The entry " + entryName +
           L" is itself a zip archive: an archive inside the archive is not read. Extract it and name it as the source.";
  }
  if (DecompressorOfForm(forms.Form) != CompressionKind::None && forms.Inner != ImageForm::Raw) {
    return L"The entry " + entryName + L" is " + ImageFormName(forms.Form) + L" data that holds " +
           Described(forms.Inner) +
           L": inside an archive only one level of compression is read. Extract it and name it as the source.";
  }
  return {};
}

}  // namespace velbrook
