// A loadable module without the transport functions, for the missing-export case.
int meldo_empty_module_marker = 0;
