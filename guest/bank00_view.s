; Bank 0: the horizontal view follow (06EC-0762) and the rightward scroll step (1062-110A). The view is the
; 160-pixel window onto map_buffer: view_origin names its top-left cell (from 1), scroll_x its pixel offset
; inside that 16-pixel cell; the VBlank handler copies scroll_x to SCX.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_VIEW (ABS)

	.org 0x06ec
; func_06ec: scrolls the view 2 pixels toward the controlled actor until its view x lies in 45h-4Bh, stopping
; at the room's edges; called by the bank-1 state machine while video_request_flags bit 6 is set. Returns at
; once while a block list waits for the VBlank; otherwise frame_flags is cleared whole (A is 0 after the
; test). Out: A, B, HL, F changed (and what the called routines change).
view_follow::
func_06ec::
	ldh	a,(frame_flags)
	and	#0x20
	ret	nz
	ldh	(frame_flags),a
	ldh	a,(fade_control)
	bit	FADE_NO_SCROLL_BIT,a			; no scrolling while set
	jr	nz,follow_done
	ld	a,(probe_point)		; x
	cp	#0x45
	jr	c,follow_left
	cp	#0x4c
	jr	nc,follow_right
; In the band, at an edge, or no scrolling: the follow is over.
follow_done:
	ld	hl,#video_request_flags
	res	VIDEO_VIEW_FOLLOW_BIT,(hl)
	ret
; Open: 2 bytes (070A-070B) whose content is not known; never executed.
	.db	0xff, 0xff
; Left of the band: nothing to do at the map's left edge of a room that does not wrap.
follow_left:
	ldh	a,(video_request_flags)
	bit	VIDEO_ROOM_WRAPS_BIT,a
	jr	nz,follow_scroll_left
	ld	a,(view_origin)
	cp	#1
	jr	nz,follow_scroll_left
	ld	a,(scroll_x)
	and	#0x0f
	jr	z,follow_done
follow_scroll_left:
	ld	a,#2
	ld	(actor_step_x),a
	ld	(view_step_x),a
	call	probe_move_right		; the actor's view x + 2
	xor	a
	ld	(actor_step_x),a
	call	view_scroll_left		; the view 2 pixels left
	ret
; Right of the band: in a room that does not wrap, no rightward scrolling with view_col_limit 0, and a snap to
; the cell boundary at the right limit.
follow_right:
	ldh	a,(video_request_flags)
	bit	VIDEO_ROOM_WRAPS_BIT,a
	jr	nz,follow_scroll_right
	ld	a,(view_col_limit)
	and	a
	jr	z,follow_done
	inc	a
	ld	b,a
	ld	a,(view_origin)
	cp	b
	jr	z,follow_right_limit
follow_scroll_right:
	ld	a,#2
	ld	(actor_step_x),a
	ld	(view_step_x),a
	call	probe_move_left		; the actor's view x - 2
	xor	a
	ld	(actor_step_x),a
	jp	view_scroll_right		; the view 2 pixels right; returns to the caller
follow_right_limit:
	ld	a,(scroll_x)
	and	#0xf0
	ld	(scroll_x),a
	jr	follow_done

	.org 0x1062
; func_1062: scrolls the view right by view_step_x pixels (0: nothing); at a cell boundary it queues the
; column that comes into view (9 cells as block records at CB00, frame_flags bit 5 set) and advances the view
; column; at the right limit of a room that does not wrap the view stops at the boundary and the actor moves
; on by the rest. Returns at once while fade_control bit 4 is set. Out: A, B, C, HL, F changed.
view_scroll_right::
func_1062::
	ldh	a,(fade_control)
	bit	FADE_NO_SCROLL_BIT,a
	ret	nz
	ld	a,(view_step_x)
	and	a
	ret	z
	ld	b,a			; B = pixels to go
	ld	a,(scroll_x)
	inc	a
	ld	c,a			; C = the pixel being entered
scroll_pixel:
	ld	a,c
	call	low_nibble_test		; Z when a cell boundary is crossed at this pixel
	jr	z,scroll_boundary
	inc	c
	dec	b
	jr	nz,scroll_pixel
; No boundary within the step: with the actor at x 98h the column is pinned (B = 0).
	ld	a,(probe_point)
	cp	#0x98
	jr	nz,scroll_move
; At the right limit: the view scrolls the view_step_x - B pixels up to the boundary, the actor the B others.
scroll_clamp:
	ld	a,(view_step_x)
	sub	a,b
	ld	(view_step_x),a
	ld	a,b
	ld	(actor_step_x),a
	call	probe_move_right
	ld	a,(view_col_limit)
	inc	a
	ld	(view_origin),a
	jr	scroll_move
scroll_boundary:
	ldh	a,(video_request_flags)
	bit	VIDEO_ROOM_WRAPS_BIT,a			; a wrapping room has no right limit
	jr	nz,scroll_queue_column
	ld	a,(view_col_limit)
	inc	a
	ld	c,a
	ld	a,(view_origin)
	cp	c
	jr	z,scroll_clamp
; Queue the column that enters at the right: redraw_pos x = scroll_x + A0h + (16 - fine offset, or 0 on a
; boundary), y = the view's top cell row.
scroll_queue_column:
	ld	a,(scroll_x)
	and	#0x0f
	jr	z,scroll_column_x
	ld	b,a
	ld	a,#0x10
	sub	a,b
scroll_column_x:
	ld	b,a
	ld	a,(scroll_x)
	add	a,#0xa0
	add	a,b
	ld	(redraw_pos),a
	ld	a,(scroll_y)
	and	#0xf0
	ld	(redraw_pos+1),a
	call	view_map_address		; HL = the map cell one right of the view's top-left
	ld	bc,#10
	add	hl,bc
	ld	a,(view_origin)
	add	a,#11
	ld	b,a
	ld	a,(map_width)
	cp	b
	jr	nc,scroll_column_queue
	ld	c,a			; past the row's end: from the start of the same map row
	ld	b,#0
	call	subtract_bc_from_hl
scroll_column_queue:
	call	queue_map_column
	ld	hl,#frame_flags
	set	FRAME_BLOCK_LIST_BIT,(hl)			; block list ready
; Advance the view column; a wrapping room goes from map_width back to 1.
	ld	a,(map_width)
	ld	b,a
	ld	a,(view_origin)
	cp	b
	jr	nz,scroll_next_column
	ld	hl,#video_request_flags
	bit	VIDEO_ROOM_WRAPS_BIT,(hl)
	jr	z,scroll_next_column
	xor	a
scroll_next_column:
	inc	a
	ld	(view_origin),a
scroll_move:
	ld	a,(scroll_x)
	ld	b,a
	ld	a,(view_step_x)
	add	a,b
	ld	(scroll_x),a
	ret
