#pragma once
// The document of the single-document window. It holds nothing: the working state lives in the
// form, and nothing of the operator's work is saved.

namespace ordevan::ui {

class CMelvanDoc {};

}  // namespace ordevan::ui
