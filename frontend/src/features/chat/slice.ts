export { createChatSlice, type ChatSlice } from './store/chatSlice';
