// The Add_strategy_Varkel module: importing it puts the strategy's option into
// the host's strategy menu, on the line below the Quillary option; it also
// exports the general text-file function add_code_after_line.
#include "pyglue/entry.hpp"
#include "pyglue/errors.hpp"
#include "pyglue/globals.hpp"
#include "pyglue/module_frame.hpp"
#include "pyglue/unpack.hpp"

#include <string>
#include <utility>

namespace installer {
namespace {

using pyglue::call;
using pyglue::call_method;
using pyglue::getattr;
using pyglue::new_str;
using pyglue::PyErrorSet;
using pyglue::Ref;
using pyglue::require;
using pyglue::require_status;

pyglue::SingleModule single_module{"Add_strategy_Varkel"};

constexpr char varkel_option[] = "<option value=\"Varkel\">Varkel</option>";
// The blank after </option> is part of the text searched for: the host's page
// has one there.
constexpr char quillary_option[] = "<option value=\"Quillary\">Quillary</option> ";
// The menu's options stand at this indentation in the host's page.
constexpr int option_indent = 48;

#define INSTALLER_NAMES(X)                                                                              \
    X(os) X(__file__) X(_MEIPASS) X(path) X(join) X(dirname) X(abspath) X(basename)       \
    X(realpath) X(fsdecode) X(readlines) X(writelines) X(endswith) X(rstrip) X(close) X(flush)        \
    X(fsync) X(mkstemp) X(copymode) X(replace) X(remove)

struct Names {
#define INSTALLER_FIELD(name) PyObject* name = nullptr;
    INSTALLER_NAMES(INSTALLER_FIELD)
#undef INSTALLER_FIELD
};

// Interned once per process: the module lives in one interpreter only.
Names names;

void intern_names() {
#define INSTALLER_INTERN(name) pyglue::intern(names.name, #name);
    INSTALLER_NAMES(INSTALLER_INTERN)
#undef INSTALLER_INTERN
    pyglue::init_builtins();
}

using pyglue::builtins;
using pyglue::call_global;
using pyglue::lookup_global;
using pyglue::PendingError;

Ref import_module(const char* name) { return require(PyImport_ImportModule(name)); }

// Every line of the file in text mode (universal newlines, the platform's
// default encoding), each with its final line feed.
Ref read_lines(PyObject* module, PyObject* file_path) {
    Ref mode = new_str("r");
    Ref file = call_global(module, builtins.builtin_open, file_path, mode.get());
    return pyglue::while_open(file.get(), [&] { return call_method(file.get(), names.readlines); });
}

bool any_line_holds(PyObject* lines, PyObject* text) {
    Ref iterator = require(PyObject_GetIter(lines));
    while (Ref line = pyglue::next_item(iterator.get())) {
        if (require_status(PySequence_Contains(line.get(), text)) != 0) {
            return true;
        }
    }
    return false;
}

// Calls `obj.method(arg)` to tidy up after a failure: its own failure is
// dropped, and the first one stays the one reported.
void clean_up_after_failure(PyObject* obj, PyObject* method, PyObject* arg) noexcept {
    PendingError failure;
    Ref::steal(PyObject_CallMethodOneArg(obj, method, arg));
    PyErr_Clear();
    failure.restore();
}

// Writes the page anew so that no failure can leave it cut short: the new
// text goes to a temporary file beside it, which then takes the page's place
// in one step.  Nothing of the temporary file outlives a failure.
void replace_page(PyObject* module, PyObject* file_path, PyObject* new_lines) {
    // Replacing goes through the folder, which would override a page that
    // was made read-only; opening it for update refuses exactly as writing it
    // in place would, and changes nothing.
    {
        Ref mode = new_str("r+");
        Ref probe = call_global(module, builtins.builtin_open, file_path, mode.get());
        call_method(probe.get(), names.close);
    }
    Ref os = lookup_global(module, names.os);
    Ref os_path = getattr(os.get(), names.path);
    // Through a symbolic link the file it designates is rewritten, not the link.
    Ref decoded = call_method(os.get(), names.fsdecode, file_path);
    Ref page = call_method(os_path.get(), names.realpath, decoded.get());
    Ref folder = call_method(os_path.get(), names.dirname, page.get());
    Ref base_name = call_method(os_path.get(), names.basename, page.get());

    Ref tempfile = import_module("tempfile");
    Ref suffix = new_str(".tmp");
    Ref dot = new_str(".");
    Ref prefix = require(PyNumber_Add(base_name.get(), dot.get()));
    Ref made = call_method(tempfile.get(), names.mkstemp, suffix.get(), prefix.get(), folder.get());
    // `descriptor, temporary = tempfile.mkstemp(...)`: whatever mkstemp is
    // at the moment may answer anything.
    auto [descriptor_ref, temporary_ref] = pyglue::unpack_pair(made.get());
    PyObject* descriptor = descriptor_ref.get();
    PyObject* temporary = temporary_ref.get();
    try {
        Ref mode = new_str("w");
        Ref file;
        try {
            file = call_global(module, builtins.builtin_open, descriptor, mode.get());
        } catch (const PyErrorSet&) {
            clean_up_after_failure(os.get(), names.close, descriptor);
            throw;
        }
        pyglue::while_open(file.get(), [&] {
            call_method(file.get(), names.writelines, new_lines);
            call_method(file.get(), names.flush);
            call_method(os.get(), names.fsync, file.get());
        });
        // The temporary file starts private to its owner; the page keeps the
        // permissions it had.
        Ref shutil = import_module("shutil");
        call_method(shutil.get(), names.copymode, page.get(), temporary);
        call_method(os.get(), names.replace, temporary, page.get());
    } catch (const PyErrorSet&) {
        clean_up_after_failure(os.get(), names.remove, temporary);
        throw;
    }
}

// Inserts `code_to_add` after the first line holding `target_line` and
// reports by printing.  With `already_there`, a page that holds that text on
// any line is left alone, silently.
void add_after_line(PyObject* module, PyObject* file_path, PyObject* code_to_add, PyObject* target_line,
                    PyObject* already_there) {
    try {
        Ref lines = read_lines(module, file_path);
        if (already_there != nullptr && any_line_holds(lines.get(), already_there)) {
            return;
        }
        Ref new_lines = require(PyList_New(0));
        Ref line_feed = new_str("\n");
        bool found = false;
        Ref iterator = require(PyObject_GetIter(lines.get()));
        while (Ref line = pyglue::next_item(iterator.get())) {
            require_status(PyList_Append(new_lines.get(), line.get()));
            if (require_status(PySequence_Contains(line.get(), target_line)) != 0 && !found) {
                Ref ends = call_method(line.get(), names.endswith, line_feed.get());
                if (pyglue::is_true(ends.get())) {
                    Ref stripped = call_method(line.get(), names.rstrip, line_feed.get());
                    require_status(
                        PyList_SetItem(new_lines.get(), PyList_GET_SIZE(new_lines.get()) - 1, stripped.release()));
                }
                require_status(PyList_Append(new_lines.get(), code_to_add));
                found = true;
            }
        }
        if (!found) {
            Ref head = new_str("Target line '");
            Ref tail = new_str("' not found in file. Code not added.");
            Ref with_target = require(PyNumber_Add(head.get(), target_line));
            Ref message = require(PyNumber_Add(with_target.get(), tail.get()));
            call_global(module, builtins.builtin_print, message.get());
            return;
        }
        replace_page(module, file_path, new_lines.get());
    } catch (const PyErrorSet&) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) {
            throw;
        }
        Ref message;
        {
            PendingError error;
            message = require(PyUnicode_FromFormat("An error occurred: %S", error.value()));
        }
        call_global(module, builtins.builtin_print, message.get());
    }
}

constexpr pyglue::Signature<3> add_code_after_line_sig{"add_code_after_line",
                                                       {"file_path", "code_to_add", "target_line"}};

Ref add_code_after_line(PyObject* module, PyObject* file_path, PyObject* code_to_add, PyObject* target_line) {
    add_after_line(module, file_path, code_to_add, target_line, nullptr);
    return Ref::borrow(Py_None);
}

PyMethodDef add_code_after_line_def =
    pyglue::keywords_method<add_code_after_line_sig, add_code_after_line>();

// A line feed, the option at the menu's indentation, a line feed.
Ref option_code() {
    std::string code = "\n";
    code.append(option_indent, ' ');
    code += varkel_option;
    code += '\n';
    return require(PyUnicode_FromStringAndSize(code.data(), static_cast<Py_ssize_t>(code.size())));
}

void bind(PyObject* module, const char* name, PyObject* value) {
    require_status(PyModule_AddObjectRef(module, name, value));
}

// `import <name>`, bound in the module namespace.
Ref import_bound(PyObject* module, const char* name) {
    Ref imported = require(PyImport_Import(new_str(name).get()));
    bind(module, name, imported.get());
    return imported;
}

void run_body(PyObject* module) {
    intern_names();
    Ref os = import_bound(module, "os");
    Ref sys = import_bound(module, "sys");

    Ref module_name = require(PyModule_GetNameObject(module));
    Ref function = require(PyCFunction_NewEx(&add_code_after_line_def, module, module_name.get()));
    bind(module, "add_code_after_line", function.get());

    Ref code1 = option_code();
    bind(module, "code1", code1.get());

    // A host running as a one-file bundle unpacks its page into the bundle's
    // folder; otherwise the page stands beside this module.  The fallback is
    // worked out first, as getattr(sys, "_MEIPASS", fallback) would.
    Ref own_file = lookup_global(module, names.__file__);
    Ref os_path = getattr(os.get(), names.path);
    Ref absolute = call_method(os_path.get(), names.abspath, own_file.get());
    Ref beside_module = call_method(os_path.get(), names.dirname, absolute.get());
    Ref base_path = Ref::steal(PyObject_GetAttr(sys.get(), names._MEIPASS));
    if (!base_path) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
            pyglue::raise_error();
        }
        PyErr_Clear();
        base_path = beside_module;
    }
    bind(module, "base_path", base_path.get());

    Ref page_name = new_str("index.html");
    Ref file_path_html = call_method(os_path.get(), names.join, base_path.get(), page_name.get());
    bind(module, "file_path_html", file_path_html.get());

    // Every start of the host imports this module: a page that already
    // offers the strategy must not get it once more.
    Ref target = new_str(quillary_option);
    Ref already_there = new_str(varkel_option);
    add_after_line(module, file_path_html.get(), code1.get(), target.get(), already_there.get());
}

using Definition = pyglue::SingleModuleDefinition<single_module, run_body>;

}  // namespace
}  // namespace installer

PyMODINIT_FUNC PyInit_Add_strategy_Varkel(void) { return PyModuleDef_Init(&installer::Definition::definition); }
