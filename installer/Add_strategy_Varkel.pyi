import os as os
import sys as sys

code1: str
base_path: str
file_path_html: str

def add_code_after_line(file_path: str, code_to_add: str, target_line: str) -> None: ...
