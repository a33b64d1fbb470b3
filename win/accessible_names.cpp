/*
 * Gives the dialog's controls screen-reader names and descriptions through the system's
 * accessibility property service. A table pairs each control id with an optional name and a
 * description, and AnnotateControls walks it, setting each string on that control's client object.
 */
#include "win/accessible_names.hpp"

#include <initguid.h>  // the property ids' definitions, here once
#include <oleacc.h>

#include <memory>
#include <optional>

#include "common/catalog.hpp"
#include "win/resource_ids.h"

namespace kelmir {
namespace {

struct Annotation {
  int id;
  std::optional<Text> name;  // none: the control's own text names it
  Text description;
};

constexpr Annotation kAnnotations[] = {
    {IDC_PATH, Text::NameImagePath, Text::DescribeImagePath},
    {IDC_BROWSE, std::nullopt, Text::DescribeBrowse},
    {IDC_LOG, Text::NameLog, Text::DescribeLog},
    {IDC_UPDATE, std::nullopt, Text::DescribeUpdate},
    {IDC_PROGRESS, Text::NameProgress, Text::DescribeProgress},
    {IDC_TIME, Text::NameElapsed, Text::DescribeElapsed},
    {IDC_CONNECT, std::nullopt, Text::DescribeConnect},
};

// Deleter for the unique_ptr below: a COM object is released, not deleted.
struct Release {
  void operator()(IUnknown* object) const { object->Release(); }
};

}  // namespace

bool AnnotateControls(HWND dialog) {
  IAccPropServices* created = nullptr;
  if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IAccPropServices, reinterpret_cast<void**>(&created)))) {
    return false;
  }
  const std::unique_ptr<IAccPropServices, Release> services(created);
  // Stays true only while every SetHwndPropStr call succeeds; a failure is remembered, but the
  // remaining controls are still annotated.
  bool all = true;
  const auto set = [&](HWND control, const MSAAPROPID& property, Text text) {
    all = SUCCEEDED(services->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT),
                                             CHILDID_SELF, property, Tr(text))) && all;
  };
  for (const Annotation& a : kAnnotations) {
    HWND control = GetDlgItem(dialog, a.id);
    if (a.name) set(control, PROPID_ACC_NAME, *a.name);
    set(control, PROPID_ACC_DESCRIPTION, a.description);
  }
  return all;
}

}  // namespace kelmir
