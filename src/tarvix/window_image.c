/* The window module's bytes inside the patch program's image (read-only data, paged in only
 * when a window run loads the module). The path comes from the build. */
__asm__(".section .rodata.tarvix_window,\"a\",@progbits\n"
        ".balign 64\n"
        ".globl tarvix_window_image\n"
        ".hidden tarvix_window_image\n"
        "tarvix_window_image:\n"
        ".incbin \"" TARVIX_WINDOW_MODULE "\"\n"
        ".globl tarvix_window_image_end\n"
        ".hidden tarvix_window_image_end\n"
        "tarvix_window_image_end:\n"
        ".previous\n");
