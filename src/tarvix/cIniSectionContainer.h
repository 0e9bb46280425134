#pragma once
// A record of named settings filled from one section of an INI text. Such a record enumerates
// its published properties; here a derived record declares its settings in its constructor, in
// the order the properties are declared, and that is the order they are read in.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/ini_file.h"

namespace tarvix {

class TIniSectionContainer {
 public:
  enum class TSettingKind { Integer, Boolean, Float, Text };

  struct TSettingInfo {
    std::string name;  // the key
    TSettingKind kind;
  };

  // The property list has room for a 65520-byte buffer of entries.
  static constexpr std::size_t kMaxSettings = 65520 / 4;

  virtual ~TIniSectionContainer() = default;

  // The file must exist (internal consistency error otherwise: the program writes it itself
  // just before the load).
  void LoadFromFile(const std::string& fileName, const std::string& section);
  // The same from an INI text held in memory (a carried payload never passes through a file).
  void LoadFromText(const std::string& text, const std::string& section);
  // ini must not be null (internal consistency error). Reads every setting in declaration order:
  // integer -> ReadInteger with the declared default; Boolean -> ReadInteger with default 0/1,
  // non-zero is true; floating point -> ReadFloat with the declared default; text -> ReadString
  // with an empty default. Missing sections, keys and unparsable values give those defaults.
  void LoadFromIni(const platform::ini::IniFile* ini, const std::string& section);

  // The declared settings in declaration order.
  std::vector<TSettingInfo> Settings() const;

 protected:
  TIniSectionContainer() = default;
  TIniSectionContainer(const TIniSectionContainer&) = default;
  TIniSectionContainer& operator=(const TIniSectionContainer&) = default;

  // Declarations bind a key to a data member or a setter of the derived record TRecord. They
  // hold no pointer to the object, so a copied record loads into itself.
  template <class TRecord>
  void DeclareInteger(const std::string& name, int TRecord::*member, int defaultValue = 0) {
    AddSetting(name, TSettingKind::Integer, defaultValue, 0.0, [member](TIniSectionContainer& self, const Value& v) {
      static_cast<TRecord&>(self).*member = v.integer;
    });
  }
  template <class TRecord>
  void DeclareInteger(const std::string& name, void (TRecord::*setter)(int), int defaultValue = 0) {
    AddSetting(name, TSettingKind::Integer, defaultValue, 0.0, [setter](TIniSectionContainer& self, const Value& v) {
      (static_cast<TRecord&>(self).*setter)(v.integer);
    });
  }
  template <class TRecord>
  void DeclareBoolean(const std::string& name, bool TRecord::*member, bool defaultValue = false) {
    AddSetting(
        name, TSettingKind::Boolean, defaultValue ? 1 : 0, 0.0,
        [member](TIniSectionContainer& self, const Value& v) { static_cast<TRecord&>(self).*member = v.boolean; });
  }
  template <class TRecord>
  void DeclareBoolean(const std::string& name, void (TRecord::*setter)(bool), bool defaultValue = false) {
    AddSetting(
        name, TSettingKind::Boolean, defaultValue ? 1 : 0, 0.0,
        [setter](TIniSectionContainer& self, const Value& v) { (static_cast<TRecord&>(self).*setter)(v.boolean); });
  }
  template <class TRecord>
  void DeclareFloat(const std::string& name, double TRecord::*member, double defaultValue = 0.0) {
    AddSetting(name, TSettingKind::Float, 0, defaultValue, [member](TIniSectionContainer& self, const Value& v) {
      static_cast<TRecord&>(self).*member = v.floating;
    });
  }
  template <class TRecord>
  void DeclareFloat(const std::string& name, void (TRecord::*setter)(double), double defaultValue = 0.0) {
    AddSetting(name, TSettingKind::Float, 0, defaultValue, [setter](TIniSectionContainer& self, const Value& v) {
      (static_cast<TRecord&>(self).*setter)(v.floating);
    });
  }
  template <class TRecord>
  void DeclareText(const std::string& name, std::string TRecord::*member) {
    AddSetting(name, TSettingKind::Text, 0, 0.0,
               [member](TIniSectionContainer& self, const Value& v) { static_cast<TRecord&>(self).*member = v.text; });
  }
  template <class TRecord>
  void DeclareText(const std::string& name, void (TRecord::*setter)(const std::string&)) {
    AddSetting(name, TSettingKind::Text, 0, 0.0,
               [setter](TIniSectionContainer& self, const Value& v) { (static_cast<TRecord&>(self).*setter)(v.text); });
  }

  // The reader and section of the load in progress; null and empty outside LoadFromIni.
  const platform::ini::IniFile* Ini() const { return ini_; }
  const std::string& Section() const { return section_; }

 private:
  struct Value {
    int integer = 0;
    bool boolean = false;
    double floating = 0.0;
    std::string text;
  };
  using Assign = std::function<void(TIniSectionContainer&, const Value&)>;
  struct Setting {
    TSettingInfo info;
    int integerDefault;
    double floatDefault;
    Assign assign;
  };

  void AddSetting(const std::string& name, TSettingKind kind, int integerDefault, double floatDefault, Assign assign);

  std::vector<Setting> settings_;
  const platform::ini::IniFile* ini_ = nullptr;
  std::string section_;
};

// Patch parameters: the PatchParams payload of a patch build, section "Form".
// The two passwords are secrets of the build: nothing may print or log them, so the record
// offers no stream output or dump.
class TPatchExecutorParams : public TIniSectionContainer {
 public:
  TPatchExecutorParams();

  // The payload as a built program carries it (enciphered), or a plain INI text.
  void LoadFromText(const std::string& text, const std::string& section);

  // Window caption and application title, used as stored ("#13#10" not converted).
  const std::string& FormCaption() const { return FFormCaption; }
  // Texts with "#13#10" line breaks (TUpdateUtils::ConvertLineBreaks).
  const std::string& VersionCaption() const { return FVersionCaption; }
  const std::string& VersionDetail() const { return FVersionDetail; }
  const std::string& SchemeLogin() const { return FSchemeLogin; }
  const std::string& SchemePassword() const { return FSchemePassword; }
  const std::string& PackagePassword() const { return FPackagePassword; }
  // Product name put in place of "%PROG_NAME%" in messages.
  const std::string& ProgName() const { return FProgName; }
  bool IsNeedVerify() const { return FIsNeedVerify; }

 private:
  std::string FFormCaption;
  std::string FVersionCaption;
  std::string FVersionDetail;
  std::string FSchemeLogin;
  std::string FSchemePassword;
  std::string FPackagePassword;
  std::string FProgName;
  bool FIsNeedVerify = false;
};

}  // namespace tarvix
