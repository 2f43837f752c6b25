// AccountObject: one account record, authentication and the walk over a
// domain's accounts.
#include <algorithm>
#include <array>
#include <string_view>

#include "api/ExportSupport.h"
#include "api/automation/ObjectSupport.h"
#include "api/automation/ObjectText.h"
#include "api/automation/Objects.h"
#include "core/db/DbInterface.h"
#include "core/util/LittleEndian.h"
#include "core/util/NameText.h"

namespace api::automation {
namespace {

constexpr std::int32_t RecordSize = API_ACCOUNT_RECORD_SIZE;
constexpr std::int32_t AliasListId = 3;
constexpr std::int32_t AliasListLength = 255;

// The zeroed buffer has one byte more than is read, so the text stays terminated. A failed or
// empty read gives empty text.
std::string FirstAlias(const std::uint8_t* record) {
  char aliases[AliasListLength + 1] = {};
  const std::int32_t length = GetUserSetting(record, RecordSize, AliasListId, aliases, AliasListLength);
  return length > 0 ? core::FirstListItem(std::string_view(aliases, static_cast<std::size_t>(length))) : std::string();
}

// The walk block's position and domain of the record just delivered.
std::int32_t WalkPosition(const void* walk) {
  // Read little-endian from the walk block. FindNext stores it as the record's index, so a later
  // Save writes back to that account.
  return static_cast<std::int32_t>(
      core::LoadLE<std::uint32_t>(static_cast<const std::uint8_t*>(walk) + core::DbEnumPositionOffset));
}
std::string WalkDomain(const void* walk) {
  const auto* text = static_cast<const std::uint8_t*>(walk) + core::DbEnumDomainOffset;
  // The domain is held as a length byte followed by its text, and at most 95 characters are taken.
  return std::string(reinterpret_cast<const char*>(text + 1), std::min<std::size_t>(text[0], 95));
}

}  // namespace

AccountObject::AccountObject() { Reset(); }

// Ends any open walk so that its block goes back through APIDoneUsers.
AccountObject::~AccountObject() { EndWalk(); }

void AccountObject::EndWalk() {
  if (walk_ != nullptr) APIDoneUsers(walk_);
  // Cleared after the release, so a second EndWalk does nothing.
  walk_ = nullptr;
}

// Leaves a default record that is not yet stored: isNew_ is set, the domain is empty and index_ is
// -1.
void AccountObject::Reset() {
  EndWalk();
  record_.fill(0);
  SetUserDefaults(record_.data(), RecordSize, 0);
  isNew_ = true;
  domain_.clear();
  index_ = -1;
}

void AccountObject::FindOwnIndex() {
  // May give a negative index when the lookup finds nothing. Save then takes the add path again.
  index_ = GetUserIndex(domain_.c_str(), FirstAlias(record_.data()).c_str());
  isNew_ = false;
}

HRESULT STDMETHODCALLTYPE AccountObject::get_LastErr(LONG* Result) {
  return Serialised(
      [&] {
        *Result = LastErrAnswer(lastErr_);
        return S_OK;
      },
      Result);
}

HRESULT STDMETHODCALLTYPE AccountObject::get_Domain(BSTR* Result) {
  return Serialised(
      [&] {
        *Result = TextAnswer(domain_);
        // Reading the domain clears the last error.
        lastErr_ = 0;
        return S_OK;
      },
      Result);
}

HRESULT STDMETHODCALLTYPE AccountObject::New(BSTR Email, VARIANT_BOOL* Result) {
  return Serialised(
      [&] {
        const std::string email = TextArgument(Email);
        Reset();
        lastErr_ = 0;
        // An address without a domain falls to the first listed domain. Nothing is stored until
        // Save.
        const AccountAddress address = SplitAccountAddress(email, DomainNameAt(0));
        domain_ = address.domain;
        // The setting cuts the list to 255 characters.
        SetUserSetting(record_.data(), RecordSize, AliasListId, address.alias.data(),
                       static_cast<std::int32_t>(address.alias.size()));
        *Result = VARIANT_TRUE;
        return S_OK;
      },
      Result);
}

HRESULT STDMETHODCALLTYPE AccountObject::Open(BSTR Email, VARIANT_BOOL* Result) {
  return Serialised(
      [&] {
        const std::string email = TextArgument(Email);
        Reset();
        const AccountAddress address = SplitAccountAddress(email, DomainNameAt(0));
        domain_ = address.domain;
        index_ = GetUserIndex(domain_.c_str(), address.alias.c_str());
        lastErr_ = LoadUser(domain_.c_str(), index_, record_.data(), RecordSize);
        // Marked as not new even when the load failed. With index_ below 0, Save still adds.
        isNew_ = false;
        *Result = BoolAnswer(lastErr_ >= 0);
        return S_OK;
      },
      Result);
}

HRESULT STDMETHODCALLTYPE AccountObject::Save(VARIANT_BOOL* Result) {
  return Serialised(
      [&] {
        // An object with no domain saves into the first listed domain.
        if (domain_.empty()) domain_ = DomainNameAt(0);
        // A first save that failed left no record to save over: add again.
        if (isNew_ || index_ < 0) {
          lastErr_ = AddUser(domain_.c_str(), record_.data(), RecordSize);
          if (lastErr_ >= 0) {
            FindOwnIndex();
          } else {
            // index_ stays -1 here, so the next Save adds again.
            isNew_ = false;
          }
        } else {
          lastErr_ = SaveUser(domain_.c_str(), index_, record_.data(), RecordSize);
        }
        *Result = BoolAnswer(lastErr_ >= 0);
        return S_OK;
      },
      Result);
}

HRESULT STDMETHODCALLTYPE AccountObject::Delete(VARIANT_BOOL* Result) {
  return Serialised(
      [&] {
        // An open walk holds the account file that the deletion replaces; the
        // reset after the deletion would end it anyway.
        EndWalk();
        // index_ is -1 after New or Reset, and DeleteUser's answer is passed on as it is.
        lastErr_ = DeleteUser(domain_.c_str(), index_);
        *Result = BoolAnswer(lastErr_ >= 0);
        // Resets whether or not the deletion worked, so the object is new afterwards.
        Reset();
        return S_OK;
      },
      Result);
}

HRESULT STDMETHODCALLTYPE AccountObject::SetProperty(VARIANT Command, VARIANT Value, VARIANT_BOOL* Result) {
  return Serialised(
      [&] {
        // Changes only the record in memory. Nothing is stored until Save.
        SetPropertyFrom({core::SettingFamily::Account, record_.data(), RecordSize}, Command, Value, Result, lastErr_);
        return S_OK;
      },
      Result);
}

HRESULT STDMETHODCALLTYPE AccountObject::GetProperty(VARIANT Command, VARIANT* Result) {
  return Serialised(
      [&] {
        GetPropertyInto({core::SettingFamily::Account, record_.data(), RecordSize}, Command, Result, lastErr_);
        return S_OK;
      },
      Result);
}

HRESULT STDMETHODCALLTYPE AccountObject::AuthenticateUser(BSTR Username, BSTR Password, BSTR IP, VARIANT_BOOL* Result) {
  return Serialised(
      [&] {
        const std::string user = TextArgument(Username);
        std::string password = TextArgument(Password);
        const std::string ip = TextArgument(IP);
        std::int32_t domainIndex = -1;
        lastErr_ =
            ::AuthenticateUser(user.c_str(), password.c_str(), ip.c_str(), &domainIndex, record_.data(), RecordSize);
        // The copy of the password is wiped once the check is done.
        SecureZeroMemory(password.data(), password.size());
        if (lastErr_ >= 0) {
          // On success the domain comes from the index that the check returned, and the record
          // holds that account.
          domain_ = DomainNameAt(domainIndex);
          // The object now holds that stored account, as after Open: a Save
          // must write it back, not add it again or overwrite another.
          FindOwnIndex();
        }
        *Result = BoolAnswer(lastErr_ >= 0);
        return S_OK;
      },
      Result);
}

HRESULT STDMETHODCALLTYPE AccountObject::FindInit(BSTR Domain, VARIANT_BOOL* Result) {
  return Serialised(
      [&] {
        const std::string domain = TextArgument(Domain);
        Reset();  // ends an open walk first
        const bool open = APIInitUsers(&walk_, domain.c_str()) != 0;
        // A null walk_ makes the next FindNext answer false without touching a block.
        if (!open) walk_ = nullptr;
        lastErr_ = open ? -1 : 0;  // the answer as an automation boolean
        *Result = BoolAnswer(open);
        return S_OK;
      },
      Result);
}

HRESULT STDMETHODCALLTYPE AccountObject::FindNext(VARIANT_BOOL* Result) {
  return Serialised(
      [&] {
        // Fills record_ with the next account, and makes no change when there is no walk or no
        // further account.
        const bool placed = walk_ != nullptr && APINextUser(walk_, record_.data(), RecordSize) != 0;
        if (placed) {
          index_ = WalkPosition(walk_);
          domain_ = WalkDomain(walk_);
          isNew_ = false;
        }
        lastErr_ = placed ? -1 : 0;
        *Result = BoolAnswer(placed);
        return S_OK;
      },
      Result);
}

HRESULT STDMETHODCALLTYPE AccountObject::FindDone() {
  return Serialised([&] {
    EndWalk();
    lastErr_ = 0;
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE AccountObject::CanCreateMailbox(BSTR Alias, BSTR Mailbox, BSTR Password, BSTR Domain,
                                                          VARIANT_BOOL* Result) {
  return Serialised(
      [&] {
        const std::string alias = TextArgument(Alias);
        const std::string mailbox = TextArgument(Mailbox);
        std::string password = TextArgument(Password);
        std::string domain = TextArgument(Domain);
        // An empty Domain falls back to the object's own domain.
        if (domain.empty()) domain = domain_;
        lastErr_ = 0;
        *Result = BoolAnswer(MailboxFreeIn(domain, mailbox, password, alias) == 1);
        SecureZeroMemory(password.data(), password.size());
        return S_OK;
      },
      Result);
}

HRESULT STDMETHODCALLTYPE AccountObject::get_Data(LONG* Result) {
  return Serialised(
      [&] {
        *Result = RecordAddress(record_.data());
        return S_OK;
      },
      Result);
}

HRESULT STDMETHODCALLTYPE AccountObject::MailboxConvertMessages(BSTR MailboxPath, VARIANT_BOOL FromIMAP,
                                                                VARIANT_BOOL* Result) {
  return Serialised(
      [&] {
        *Result = BoolAnswer(::MailboxConvertMessages(TextArgument(MailboxPath).c_str(), FromIMAP != 0 ? 1 : 0) != 0);
        return S_OK;
      },
      Result);
}

}  // namespace api::automation
