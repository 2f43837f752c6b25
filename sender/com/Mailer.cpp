/*
 * Mailer is a COM object holding a MailDraft plus the last send's result and response, all guarded
 * by one SRW lock. Every entry runs its work through Guarded, passing the out pointer where there
 * is one. BSTR conversions run before the lock is taken, so the lock covers only the draft update.
 * String properties share one getter and one setter, selected by pointer to member. SendMail
 * copies the draft under the lock, delivers without holding it, then stores the outcome under the
 * lock again.
 */
#include "sender/com/Mailer.h"

#include <new>

#include "core/platform/Handles.h"
#include "core/platform/TextConversion.h"
#include "sender/mail/MailComposer.h"
#include "sender/mail/MailDelivery.h"

namespace sender {
namespace {

HRESULT AnswerText(std::string_view text, BSTR* value) {
  core::UniqueBstr bstr = core::AnsiToBstr(text);
  // A null conversion is treated as out of memory. The out value is written only on success, and
  // the caller then owns the BSTR.
  if (!bstr) throw std::bad_alloc();
  *value = bstr.release();
  return S_OK;
}

bool AnsiLeadByte(unsigned char byte) { return ::IsDBCSLeadByte(byte) != FALSE; }

// The registered name of the ANSI code page, which labels the encoded words
// of display names outside ASCII.
std::string AnsiCharsetName() {
  // For example, code page 1252 gives "windows-1252" and 932 gives "shift_jis".
  const UINT page = ::GetACP();
  switch (page) {
    case CP_UTF8:
      return "utf-8";
    case 932:
      return "shift_jis";
    case 936:
      return "gbk";
    case 949:
      return "ks_c_5601-1987";
    case 950:
      return "big5";
    default:
      return "windows-" + std::to_string(page);
  }
}

}  // namespace

MailDraft Mailer::NewDraft() {
  MailDraft draft;
  // Defaults follow the ANSI code page at the time of the call, so a Reset picks up the current
  // page.
  draft.textCharset = AnsiCharsetName();
  draft.isLeadByte = ::GetACP() == CP_UTF8 ? nullptr : &AnsiLeadByte;
  return draft;
}

// One getter serves every string field: &MailDraft::subject, for example, selects draft_.subject.
HRESULT Mailer::GetText(std::string MailDraft::*field, BSTR* value) {
  return Guarded(
      [&] {
        core::ExclusiveSrwGuard hold(lock_);
        return AnswerText(draft_.*field, value);
      },
      value);
}

HRESULT Mailer::PutText(std::string MailDraft::*field, BSTR value) {
  return Guarded([&] {
    // Converted before locking; a throw here leaves the draft unchanged.
    std::string text = core::BstrToAnsi(value);
    core::ExclusiveSrwGuard hold(lock_);
    draft_.*field = std::move(text);
    return S_OK;
  });
}

HRESULT Mailer::Add(AddressKind kind, BSTR email, BSTR name) {
  return Guarded([&] {
    const std::string address = core::BstrToAnsi(email), display = core::BstrToAnsi(name);
    core::ExclusiveSrwGuard hold(lock_);
    sender::AddAddress(draft_, kind, address, display);
    return S_OK;
  });
}

HRESULT Mailer::AddPart(BSTR fileName, BSTR contentId) {
  return Guarded([&] {
    // Keeps the file name both converted to ANSI and as the original wide text.
    MailPart part{core::BstrToAnsi(fileName), core::BstrToAnsi(contentId), std::wstring(core::BstrText(fileName))};
    core::ExclusiveSrwGuard hold(lock_);
    draft_.parts.push_back(std::move(part));
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE Mailer::get_RemoteHost(BSTR* value) { return GetText(&MailDraft::remoteHost, value); }
HRESULT STDMETHODCALLTYPE Mailer::put_RemoteHost(BSTR value) { return PutText(&MailDraft::remoteHost, value); }
HRESULT STDMETHODCALLTYPE Mailer::get_FromAddress(BSTR* value) { return GetText(&MailDraft::fromAddress, value); }
HRESULT STDMETHODCALLTYPE Mailer::put_FromAddress(BSTR value) { return PutText(&MailDraft::fromAddress, value); }
HRESULT STDMETHODCALLTYPE Mailer::get_FromName(BSTR* value) { return GetText(&MailDraft::fromName, value); }
HRESULT STDMETHODCALLTYPE Mailer::put_FromName(BSTR value) { return PutText(&MailDraft::fromName, value); }
HRESULT STDMETHODCALLTYPE Mailer::get_BodyText(BSTR* value) { return GetText(&MailDraft::bodyText, value); }
HRESULT STDMETHODCALLTYPE Mailer::put_BodyText(BSTR value) { return PutText(&MailDraft::bodyText, value); }
HRESULT STDMETHODCALLTYPE Mailer::get_Subject(BSTR* value) { return GetText(&MailDraft::subject, value); }
HRESULT STDMETHODCALLTYPE Mailer::put_Subject(BSTR value) { return PutText(&MailDraft::subject, value); }
HRESULT STDMETHODCALLTYPE Mailer::get_Recipients(BSTR* value) { return GetText(&MailDraft::recipients, value); }
HRESULT STDMETHODCALLTYPE Mailer::put_Recipients(BSTR value) { return PutText(&MailDraft::recipients, value); }
HRESULT STDMETHODCALLTYPE Mailer::get_MailFrom(BSTR* value) { return GetText(&MailDraft::mailFrom, value); }
HRESULT STDMETHODCALLTYPE Mailer::put_MailFrom(BSTR value) { return PutText(&MailDraft::mailFrom, value); }
HRESULT STDMETHODCALLTYPE Mailer::get_ContentTransferEncoding(BSTR* value) {
  return GetText(&MailDraft::contentTransferEncoding, value);
}
HRESULT STDMETHODCALLTYPE Mailer::put_ContentTransferEncoding(BSTR value) {
  return PutText(&MailDraft::contentTransferEncoding, value);
}
HRESULT STDMETHODCALLTYPE Mailer::get_Charset(BSTR* value) { return GetText(&MailDraft::charset, value); }
HRESULT STDMETHODCALLTYPE Mailer::put_Charset(BSTR value) { return PutText(&MailDraft::charset, value); }
HRESULT STDMETHODCALLTYPE Mailer::get_Helo(BSTR* value) { return GetText(&MailDraft::helo, value); }
HRESULT STDMETHODCALLTYPE Mailer::put_Helo(BSTR value) { return PutText(&MailDraft::helo, value); }

HRESULT STDMETHODCALLTYPE Mailer::get_IsHTML(VARIANT_BOOL* value) {
  return Guarded(
      [&] {
        core::ExclusiveSrwGuard hold(lock_);
        *value = draft_.isHtml ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      },
      value);
}

HRESULT STDMETHODCALLTYPE Mailer::put_IsHTML(VARIANT_BOOL value) {
  return Guarded([&] {
    core::ExclusiveSrwGuard hold(lock_);
    // Any nonzero value counts as true, not only VARIANT_TRUE.
    draft_.isHtml = value != VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE Mailer::get_Result(LONG* value) {
  return Guarded(
      [&] {
        core::ExclusiveSrwGuard hold(lock_);
        *value = result_;
        return S_OK;
      },
      value);
}

HRESULT STDMETHODCALLTYPE Mailer::get_Response(BSTR* value) {
  return Guarded(
      [&] {
        core::ExclusiveSrwGuard hold(lock_);
        return AnswerText(response_, value);
      },
      value);
}

HRESULT STDMETHODCALLTYPE Mailer::Reset() {
  return Guarded([&] {
    core::ExclusiveSrwGuard hold(lock_);
    // Also sets the result back to 0 and empties the response.
    draft_ = NewDraft();
    result_ = 0;
    response_.clear();
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE Mailer::AddRecipient(BSTR email, BSTR name) { return Add(AddressKind::To, email, name); }
// Same as AddRecipient: both add a To address.
HRESULT STDMETHODCALLTYPE Mailer::AddAddress(BSTR email, BSTR name) { return Add(AddressKind::To, email, name); }
HRESULT STDMETHODCALLTYPE Mailer::AddCc(BSTR email, BSTR name) { return Add(AddressKind::Cc, email, name); }
HRESULT STDMETHODCALLTYPE Mailer::AddBcc(BSTR email, BSTR name) { return Add(AddressKind::Bcc, email, name); }
HRESULT STDMETHODCALLTYPE Mailer::AddReplyTo(BSTR email, BSTR name) { return Add(AddressKind::ReplyTo, email, name); }
HRESULT STDMETHODCALLTYPE Mailer::AddAttachment(BSTR attachment) { return AddPart(attachment, nullptr); }
HRESULT STDMETHODCALLTYPE Mailer::AddEmbeddedImage(BSTR fileName, BSTR cid) { return AddPart(fileName, cid); }

HRESULT STDMETHODCALLTYPE Mailer::AddCustomHeader(BSTR headerValue) {
  return Guarded([&] {
    const std::string header = core::BstrToAnsi(headerValue);
    core::ExclusiveSrwGuard hold(lock_);
    if (sender::AddCustomHeader(draft_, header)) return S_OK;
    // A rejected header sets COM error info and returns E_INVALIDARG.
    core::SetComError(kProgId, L"The header is not \"Name: value\" with a valid field name.", IID_IMailer);
    return E_INVALIDARG;
  });
}

HRESULT STDMETHODCALLTYPE Mailer::SendMail(VARIANT_BOOL* result) {
  return Guarded(
      [&] {
        MailDraft draft;
        {
          core::ExclusiveSrwGuard hold(lock_);
          response_.clear();
          // A concurrent get_Result sees -1 and an empty response while sending is under way.
          result_ = -1;
          // A copy, so delivery runs without the lock; changes made during sending do not affect
          // this send.
          draft = draft_;
        }
        FilePartReader reader(draft.parts);
        const MailOutcome outcome = DeliverMail(draft, reader);
        {
          core::ExclusiveSrwGuard hold(lock_);
          // When sends overlap, the one that finishes last leaves its outcome here.
          result_ = outcome.result;
          response_ = outcome.response;
        }
        *result = outcome.result >= 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      },
      result);
}

HRESULT STDMETHODCALLTYPE Mailer::EncodeHeader(BSTR header, BSTR* result) {
  return Guarded(
      [&] {
        std::string charset;
        {
          core::ExclusiveSrwGuard hold(lock_);
          // Only the charset is read under the lock; the encoding runs outside it.
          charset = draft_.charset;
        }
        // A UTF-8 charset converts the header through the UTF-8 code page and passes no lead-byte
        // test.
        const bool utf8 = NamesUtf8(charset);
        const std::string text = core::WideToAnsi(core::BstrText(header), utf8 ? CP_UTF8 : CP_ACP);
        return AnswerText(sender::EncodeHeader(text, charset, utf8 ? nullptr : &AnsiLeadByte), result);
      },
      result);
}

HRESULT STDMETHODCALLTYPE Mailer::AppendBodyFromFile(BSTR fileName) {
  return Guarded([&] {
    std::string bytes;
    const std::wstring file(core::BstrText(fileName));
    switch (ReadWholeFile(file, bytes)) {
      case FileReadResult::NotOpened:
        // A file that cannot be opened is skipped silently and the body stays as it was; only a
        // failed read reports an error.
        return S_OK;
      case FileReadResult::Failed: {
        core::SetComError(kProgId, L"The file could not be read.", IID_IMailer);
        return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
      }
      case FileReadResult::Read:
        break;
    }
    core::ExclusiveSrwGuard hold(lock_);
    // Appended as raw bytes, with no conversion.
    draft_.bodyText += bytes;
    return S_OK;
  });
}

}  // namespace sender
