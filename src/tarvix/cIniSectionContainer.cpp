/*
 * Fills a record's declared settings from one INI section. AddSetting collects declarations, each
 * holding a kind, its defaults and an assigner; LoadFromIni reads every declared key in
 * declaration order and hands the value to that assigner, which writes the derived record's member
 * or calls its setter. LoadFromFile and LoadFromText only build the reader for it.
 * TPatchExecutorParams declares its eight settings and deciphers an enciphered payload into a
 * temporary text that is zeroed once loaded.
 */
#include "tarvix/cIniSectionContainer.h"

#include <cstring>
#include <utility>

#include "platform/filesystem.h"
#include "shared/uAssert.h"
#include "tarvix/cParseArchiv.h"

namespace tarvix {

void TIniSectionContainer::AddSetting(const std::string& name, TSettingKind kind, int integerDefault,
                                      double floatDefault, Assign assign) {
  // The check comes before the push, so at most kMaxSettings (16380) settings can be declared.
  shared::Assert(settings_.size() < kMaxSettings, "TIniSectionContainer: too many settings (" + name + ")");
  settings_.push_back(Setting{TSettingInfo{name, kind}, integerDefault, floatDefault, std::move(assign)});
}

std::vector<TIniSectionContainer::TSettingInfo> TIniSectionContainer::Settings() const {
  std::vector<TSettingInfo> infos;
  infos.reserve(settings_.size());
  for (const auto& setting : settings_) infos.push_back(setting.info);
  return infos;
}

void TIniSectionContainer::LoadFromFile(const std::string& fileName, const std::string& section) {
  shared::Assert(platform::fs::FileExists(fileName), "TIniSectionContainer.LoadFromFile: file not found: " + fileName);
  const platform::ini::IniFile ini = platform::ini::IniFile::FromFile(fileName);
  LoadFromIni(&ini, section);
}

void TIniSectionContainer::LoadFromText(const std::string& text, const std::string& section) {
  const platform::ini::IniFile ini = platform::ini::IniFile::FromText(text);
  LoadFromIni(&ini, section);
}

void TIniSectionContainer::LoadFromIni(const platform::ini::IniFile* ini, const std::string& section) {
  shared::Assert(ini != nullptr, "TIniSectionContainer.LoadFromIni: no INI reader");

  // Reader and section belong to this load only; they are forgotten also when a setter throws.
  struct Forget {
    TIniSectionContainer& self;
    ~Forget() {
      self.ini_ = nullptr;
      self.section_.clear();
    }
  } forget{*this};
  ini_ = ini;
  section_ = section;

  for (const auto& setting : settings_) {
    // A fresh Value per setting: only the field of that setting's kind is filled, the others keep
    // their zero defaults.
    Value value;
    const std::string& key = setting.info.name;
    switch (setting.info.kind) {
      case TSettingKind::Integer:
        value.integer = ini_->ReadInteger(section_, key, setting.integerDefault);
        break;
      case TSettingKind::Boolean:
        // The default here is 0 or 1 from DeclareBoolean, and any non-zero integer, 2 as much as
        // 1, reads as true.
        value.boolean = ini_->ReadInteger(section_, key, setting.integerDefault) != 0;
        break;
      case TSettingKind::Float:
        value.floating = ini_->ReadFloat(section_, key, setting.floatDefault);
        break;
      case TSettingKind::Text:
        value.text = ini_->ReadString(section_, key, "");
        break;
    }
    // The assigner gets the whole object and casts it to the declaring record itself.
    setting.assign(*this, value);
  }
}

// These calls fix the reading order; none gives a default, so a missing key leaves an empty text
// or false.
TPatchExecutorParams::TPatchExecutorParams() {
  DeclareText("FormCaption", &TPatchExecutorParams::FFormCaption);
  DeclareText("VersionCaption", &TPatchExecutorParams::FVersionCaption);
  DeclareText("VersionDetail", &TPatchExecutorParams::FVersionDetail);
  DeclareText("SchemeLogin", &TPatchExecutorParams::FSchemeLogin);
  DeclareText("SchemePassword", &TPatchExecutorParams::FSchemePassword);
  DeclareText("PackagePassword", &TPatchExecutorParams::FPackagePassword);
  DeclareText("ProgName", &TPatchExecutorParams::FProgName);
  DeclareBoolean("IsNeedVerify", &TPatchExecutorParams::FIsNeedVerify);
}

void TPatchExecutorParams::LoadFromText(const std::string& text, const std::string& section) {
  // A text that is not enciphered goes straight to the base loader and nothing is wiped.
  if (!IsEncipheredPatchParams(text)) {
    TIniSectionContainer::LoadFromText(text, section);
    return;
  }
  std::string plain = DecipherPatchParams(text);
  // Zeroes the deciphered bytes when leaving this scope, also when loading throws; the values
  // already copied into the members stay.
  struct Wipe {
    std::string& text;
    ~Wipe() { explicit_bzero(text.data(), text.size()); }
  } wipe{plain};
  TIniSectionContainer::LoadFromText(plain, section);
}

}  // namespace tarvix
