"""Calls the interpreter's own call syntax cannot make."""

import ctypes


def vectorcall(f, stack, nargs, kwnames):
    """Calls `f` through the vectorcall protocol with keyword names exactly as
    given: Python syntax refuses non-text names before the function sees them."""
    call = ctypes.pythonapi.PyObject_Vectorcall
    call.restype = ctypes.py_object
    call.argtypes = [ctypes.py_object, ctypes.POINTER(ctypes.py_object), ctypes.c_size_t, ctypes.py_object]
    return call(f, (ctypes.py_object * len(stack))(*stack), nargs, kwnames)
